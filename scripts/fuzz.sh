#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 30)
# over its corpus in fuzz/corpus/<target>/ (new finds go to a scratch folder).
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
build=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DKV_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=($(cd "$build/bin" && ls fuzz_* ))
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
for t in "${targets[@]}"; do
  corpus=fuzz/corpus/${t#fuzz_}
  mkdir -p "$corpus" "$scratch/$t"
  echo "== $t ($seconds s)"
  if ! (cd "$scratch" && ASAN_OPTIONS=detect_leaks=1 "$OLDPWD/$build/bin/$t" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$scratch/$t-" "$scratch/$t" "$OLDPWD/$corpus" 2>&1 | tail -n 12); then
    status=1
  fi
  if ls "$scratch/$t-"* >/dev/null 2>&1; then
    echo "finding(s) of $t:"; ls -l "$scratch/$t-"*
    mkdir -p fuzz/findings && cp "$scratch/$t-"* fuzz/findings/
    status=1
  fi
done
exit $status
