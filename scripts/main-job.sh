#!/usr/bin/env bash
# The main job: analyse the bundled sample files and show the export.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Settings and the first run's desktop entries stay in the scratch folder; exit code 255 ends a "/e" run.
(cd "$out" && WINREG_DIR="$out/winreg" XDG_DATA_HOME="$out/share" "$OLDPWD/$build/bin/kelvidor" "$OLDPWD/samples" /e) || [ $? -eq 255 ]
cat "$out"/*.csv
