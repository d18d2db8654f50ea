#!/usr/bin/env bash
# Fresh Debian 12 machine: install what is needed, build, and run the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
scripts/main-job.sh build
