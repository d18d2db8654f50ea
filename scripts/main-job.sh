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
# Every folder the program writes to stays in the scratch folder: the store,
# the first run's desktop entries, the configuration and state folders and
# the runtime folder (HOME too, for anything that falls back to it).
# Exit code 255 ends a "/e" run.
mkdir -m 0700 "$out/home" "$out/config" "$out/share" "$out/state" "$out/cache" "$out/runtime"
(cd "$out" && HOME="$out/home" WINREG_DIR="$out/winreg" WINDIR="$out/config/kelvidor" WINSYSDIR="$out/state" \
  XDG_CONFIG_HOME="$out/config" XDG_DATA_HOME="$out/share" XDG_STATE_HOME="$out/state" \
  XDG_CACHE_HOME="$out/cache" XDG_RUNTIME_DIR="$out/runtime" \
  "$build/bin/kelvidor" "$root/samples" /e) || [ $? -eq 255 ]
cat "$out"/*.csv
