#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds
# (default 5) from its corpus folder under build/fuzz/corpus. Longer runs: pass more seconds.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-5}
jobs=$(nproc 2>/dev/null || echo 2)
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPLOVER_FUZZ=ON -DPLOVER_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
shopt -s nullglob
targets=("$build"/fuzz/*_fuzz)
if ((${#targets[@]} == 0)); then
  echo "fuzz: no targets were built" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds="$root/fuzz/seeds/$name"
  extra=()
  [ -d "$seeds" ] && extra+=("$seeds")
  if ! (cd "$build" && "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=0 "$corpus" "${extra[@]}" >"$build/$name.log" 2>&1); then
    echo "fuzz: $name found a fault; its log:" >&2
    tail -40 "$build/$name.log" >&2
    exit 1
  fi
  echo "fuzz: $name ran ${seconds}s without a fault"
done
