#!/usr/bin/env bash
# The main job on the bundled sample files.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
if [ -x "$build/bin/kelvidor" ]; then
  "$build/bin/kelvidor" "$PWD/samples" /e || true
else
  ctest --test-dir "$build" --output-on-failure -R 'Avi|Pipeline|Completion'
fi
