#!/usr/bin/env bash
# Takes docs/screenshot.png: kelvidor on a virtual X screen (Xvfb) with a few
# of the sample files listed and the first one selected.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-docs/screenshot.png}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target kelvidor kv_data

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/reg" "$work/cfg" "$work/run" "$work/Movies"
chmod 700 "$work/run"
for f in xvid-mp3.avi mjpeg-pcm.avi mpeg1-mp2.mpg mpeg2-ac3.vob theora-vorbis.ogv vorbis.ogg rv10-ac3.rm wmv2-wma2.wmv wma2.wma h264-vorbis.mkv h264-aac.mp4 sine.mp3; do
  cp "samples/$f" "$work/Movies/"
done
# Stored settings: more columns than the first start shows, the window's size.
cat > "$work/reg/HKEY_LOCAL_MACHINE.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Kelvidor]
"szLang"="English"
"ChHidePath"=dword:00000001
"colId0"=dword:00000000
"colId1"=dword:00000002
"colId2"=dword:00000004
"colId3"=dword:00000008
"colId4"=dword:0000000e
"colId5"=dword:0000001f
"colId6"=dword:00000020
"colWidth0"=dword:000000aa
"WindowLeft"=dword:00000000
"WindowTop"=dword:00000000
"WindowWidth"=dword:00000384
"WindowHeight"=dword:00000226
REG

export WINREG_DIR="$work/reg" XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export KELVIDOR_DATA_DIR="$PWD/data"
xvfb-run -a -e /dev/stderr -s "-screen 0 1280x800x24" bash -c '
  "$1" "$2" &
  pid=$!
  # The instance socket appears just before the window is built.
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/kelvidor.sock" ] && break
    sleep 0.1
  done
  sleep 3
  # The window lies at 0,0 with the stored client size (no window manager).
  import -window root -crop 900x550+0+0 +repage "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$PWD/$build/bin/kelvidor" "$work/Movies" "$out"
echo "wrote $out"
