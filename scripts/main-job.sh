#!/usr/bin/env bash
# The main job: analyse the bundled sample files and show the export.
# Usage: scripts/main-job.sh [BUILD] (a build folder, absolute or relative to the source tree; build by default)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Settings and the first run's desktop entries stay in the scratch folder; exit code 255 ends a "/e" run.
(cd "$out" && WINREG_DIR="$out/winreg" XDG_DATA_HOME="$out/share" "$build/bin/kelvidor" "$root/samples" /e) || [ $? -eq 255 ]
cat "$out"/*.csv
