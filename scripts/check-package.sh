#!/usr/bin/env bash
# Builds the Debian package of a build folder and checks it as Debian would:
# lintian prints no error (E:) or warning (W:), and the installed layout runs
# (the program finds its media helper in lib/kelvidor, out of PATH).
# Usage: scripts/check-package.sh BUILD     exit code 77: lintian is not installed
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD}" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
command -v lintian >/dev/null || { echo "lintian is not installed"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/kelvidor_*.deb)
report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -n "$report" ] && echo "$report"
if grep -qE '^(E|W): ' <<<"$report"; then
  echo "lintian: errors or warnings in $(basename "$deb")"
  exit 1
fi
# The installed files, run from where they were unpacked.
dpkg-deb -x "$deb" "$out/root"
[ -x "$out/root/usr/lib/kelvidor/kelvidor-media-helper" ] || { echo "no media helper in usr/lib/kelvidor"; exit 1; }
[ -x "$out/root/usr/lib/kelvidor/kelvidor-decoder-installer" ] || { echo "no decoder installer in usr/lib/kelvidor"; exit 1; }
[ ! -e "$out/root/usr/bin/kelvidor-media-helper" ] || { echo "the media helper is in PATH"; exit 1; }
[ -f "$out/root/usr/lib/kelvidor/modules/kelvidor-windows.so" ] || { echo "no windows module in usr/lib/kelvidor/modules"; exit 1; }
mkdir -m 0700 "$out/home" "$out/work"
# An MP4 file goes through the media framework: decodable only when the
# program found its helper.
(cd "$out/work" && env -u KELVIDOR_MEDIA_HELPER -u KELVIDOR_DATA_DIR HOME="$out/home" XDG_CONFIG_HOME="$out/home/config" \
  XDG_DATA_HOME="$out/home/share" XDG_RUNTIME_DIR="$out/home" WINREG_DIR="$out/home/winreg" \
  "$out/root/usr/bin/kelvidor" "$source/samples/h264-aac.mp4" /e) || [ $? -eq 255 ]
[ -f "$out/work/filelist.csv" ] || { echo "the installed program wrote no export"; exit 1; }
decodable=$(awk -F';' 'NR == 2 { print $12 }' "$out/work/filelist.csv")
[ "$decodable" = 1 ] || { echo "the installed program did not find its media helper"; cat "$out/work/filelist.csv"; exit 1; }
echo "$(basename "$deb"): lintian clean, installed layout runs"
