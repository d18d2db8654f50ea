#!/usr/bin/env bash
# Takes docs/codecs-page.png: kelvidor on a virtual X screen (Xvfb) with the
# codecs page shown (the video codecs of this computer). Needs xdotool.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-docs/codecs-page.png}
list=${2:-}  # nothing: video codecs; "dsf": the filters
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target kelvidor kv_data

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/reg" "$work/cfg" "$work/run"
chmod 700 "$work/run"
cat > "$work/reg/HKEY_LOCAL_MACHINE.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\Software\Kelvidor]
"szLang"="English"
"WindowLeft"=dword:00000000
"WindowTop"=dword:00000000
"WindowWidth"=dword:00000384
"WindowHeight"=dword:00000226
REG

export WINREG_DIR="$work/reg" XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
export KELVIDOR_DATA_DIR="$PWD/data"
xvfb-run -a -e /dev/stderr -s "-screen 0 1280x800x24" bash -c '
  "$1" &
  pid=$!
  for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/kelvidor.sock" ] && break
    sleep 0.1
  done
  sleep 2
  # The page by its shortcut; the first showing runs the survey.
  window=$(xdotool search --sync --onlyvisible --name "^Kelvidor$" | head -1)
  xdotool windowfocus --sync "$window"
  xdotool key alt+c
  sleep 3
  if [ "$3" = dsf ]; then
    # The radio button of the filters, under the list.
    xdotool mousemove 200 531 click 1
    sleep 1
  fi
  import -window root -crop 900x550+0+0 +repage "$2"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
' _ "$PWD/$build/bin/kelvidor" "$out" "$list"
echo "wrote $out"
