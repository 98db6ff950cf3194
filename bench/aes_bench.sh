#!/usr/bin/env bash
# Times plover-unzip against 7-Zip on an archive of 10,000 small files that 7-Zip encrypted with
# AES-256 (7z a -tzip -mem=AES256): RUNS runs after one warm-up, trials interleaved; for each
# the median wall time and the best CPU time (user+system), then plover-unzip's share of
# 7-Zip's. Every member's key is derived from the password (1,000 rounds of PBKDF2), so this
# shows how often a member is opened.
# Usage: bench/aes_bench.sh [DIR [RUNS]]   (DIR default /tmp/plover-aes-bench, RUNS 5)
# PLOVER_UNZIP names the executable to time (default: the release build, built when missing).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-/tmp/plover-aes-bench}
runs=${2:-5}
command -v 7z >/dev/null 2>&1 || { echo "7-Zip (7z) is needed: apt-get install p7zip-full" >&2; exit 1; }
plover=${PLOVER_UNZIP:-$root/build/release/bin/plover-unzip}
if [ ! -x "$plover" ]; then
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" -j8 --target plover-unzip >/dev/null
fi
mkdir -p "$dir"
archive=$dir/aes.zip
if [ ! -f "$archive" ]; then
  python3 - "$dir/files" <<'PYTHON'
import os, random, sys
random.seed(2)
for i in range(10000):
    path = os.path.join(sys.argv[1], "d%02d" % (i % 100), "f%05d.txt" % i)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write((b"secret line %d\n" % i) * random.randint(5, 200))
PYTHON
  (cd "$dir/files" && 7z a -bd -tzip -mem=AES256 -psesame "$archive" . >/dev/null)
  rm -rf "$dir/files"
fi

# measure COMMAND...: in a fresh output directory; prints "WALL_SECONDS CPU_SECONDS".
measure() {
  rm -rf "$dir/out" && mkdir -p "$dir/out"
  local start end report
  start=$(date +%s%N)
  report=$(cd "$dir/out" && /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null </dev/null | tail -n 1)
  end=$(date +%s%N)
  awk -v ns=$((end - start)) '{ printf "%.3f %.3f\n", ns / 1e9, $1 + $2 }' <<<"$report"
  rm -rf "$dir/out"
}
plover_run() { printf 'sesame\n' | "$plover" "$archive"; }
export -f plover_run
export plover archive
labels=("7z x" "plover-unzip")
commands=("7z x -y -bd -psesame $archive" "bash -c plover_run")
declare -A results=()
for p in "${!commands[@]}"; do measure ${commands[$p]} >/dev/null; done
for ((i = 0; i < runs; i++)); do
  for p in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    results[$p]+="$(measure ${commands[$p]})"$'\n'
  done
done
echo "aes.zip (10,000 files, AES-256 by 7-Zip), cores: $(nproc)"
for p in "${!commands[@]}"; do
  wall=$(printf '%s' "${results[$p]}" | sort -n | awk '{ w[NR] = $1 } END { print w[int((NR + 1) / 2)] }')
  cpu=$(printf '%s' "${results[$p]}" | awk 'NR == 1 || $2 < b { b = $2 } END { print b }')
  printf '  %-13s wall %7.3f s  user+sys best %7.3f s\n' "${labels[$p]}" "$wall" "$cpu"
  eval "wall$p=$wall cpu$p=$cpu"
done
awk -v w0="$wall0" -v w1="$wall1" -v c0="$cpu0" -v c1="$cpu1" \
  'BEGIN { printf "  plover-unzip / 7-Zip: wall %.2f, CPU %.2f\n", w1 / w0, c1 / c0 }'
