#!/usr/bin/env bash
# Validates the launcher entry and the AppStream metainfo files given:
# validate-desktop-files.sh LAUNCHER.desktop METAINFO.xml...
# Exit code 77 (skipped) when a validator is not installed.
set -euo pipefail
desktop=$1
shift
command -v desktop-file-validate >/dev/null || { echo "desktop-file-validate is not installed"; exit 77; }
command -v appstreamcli >/dev/null || { echo "appstreamcli is not installed"; exit 77; }
desktop-file-validate "$desktop"
for metainfo in "$@"; do
  appstreamcli validate --no-net --explain "$metainfo"
done
