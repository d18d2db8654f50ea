#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder
# (build-fuzz; the other build folders are not touched) and runs each for
# SECONDS (default 30) over its corpus fuzz/corpus/<name>/, with the words of
# fuzz/dict/<name>.dict when there is one. New inputs go to a scratch folder,
# so the committed corpus stays as it is. Each run's whole output is kept in
# build-fuzz/logs/<target>.log; a finding is copied to fuzz/findings/ and makes
# the script fail. The media helper is built with the sanitizers too: a crash
# of it under fuzz_pipeline is a finding like any other, unless it is one of
# the known third-party crashes of fuzz/known/ (see the README there).
# FUZZ_FLAGS adds libFuzzer flags (e.g. -len_control=0).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_BUILD_JOBS:-2}

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DKV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

targets=("$@")
[ ${#targets[@]} -gt 0 ] || mapfile -t targets < <(cd "$build/bin" && ls fuzz_*)

# Scratch files in memory when possible: the targets write every input to a file.
shm=/dev/shm
[ -d "$shm" ] && [ -w "$shm" ] || shm=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$shm/kvfuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
logs=$build/logs
mkdir -p "$logs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:handle_abort=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export KV_FUZZ_KNOWN=$root/fuzz/known/signatures.txt
status=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  [ -x "$build/bin/$t" ] || { echo "no fuzz target $t" >&2; status=1; continue; }
  corpus=$root/fuzz/corpus/$name
  mkdir -p "$corpus" "$scratch/$t.new" "$scratch/$t.tmp"
  dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="$root/fuzz/dict/$name.dict")
  log=$logs/$t.log
  rc=0
  (cd "$scratch" && TMPDIR="$scratch/$t.tmp" "$root/$build/bin/$t" -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 "${dict[@]}" ${FUZZ_FLAGS:-} \
      -artifact_prefix="$scratch/$t-" "$scratch/$t.new" "$corpus") >"$log" 2>&1 || rc=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "== $t: ${seconds} s, ${runs:-?} runs, exit $rc (log: $log)"
  known=$(grep '^known helper crash' "$log" | sort -u | sed 's/.*: //' | paste -sd, - || true)
  [ -z "$known" ] || echo "   known third-party crashes of the helper seen (fuzz/known/): $known"
  if ls "$scratch/$t-"* >/dev/null 2>&1; then
    mkdir -p fuzz/findings
    for f in "$scratch/$t-"*; do
      cp "$f" fuzz/findings/
      echo "   finding: fuzz/findings/$(basename "$f")"
    done
    [ "$rc" -ne 0 ] || rc=1
  fi
  if [ "$rc" -ne 0 ]; then
    status=1
    grep -n -m 1 -A 40 -E '==[0-9]+==ERROR|runtime error|fuzz target check failed|ALARM|out-of-memory' "$log" ||
      tail -n 40 "$log"
  fi
done
exit $status
