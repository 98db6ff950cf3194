#!/usr/bin/env bash
# Times plover-unzip against Debian's unzip (-q -j), bsdtar and 7-Zip (those installed) on the
# archives of make_unzip_archives.sh: each extraction into a fresh directory under DIR, RUNS
# runs after one warm-up, trials interleaved; for each program the median wall time, the best
# user+system time, the cores used (CPU time over wall time) and the peak memory (maximum
# resident set size), and the ratio plover/unzip of the wall times; last the floor, the same
# files written on 4 threads with nothing read (bench/write_floor.c).
# Usage: bench/unzip_bench.sh [DIR [RUNS]]   (DIR default /tmp/plover-unzip-bench, RUNS 5)
# A DIR on /dev/shm keeps the writeback of the files of one run out of the next one's time.
# PLOVER_UNZIP names the executable to time (default: the release build, built when missing);
# PLOVER_UNZIP_OTHER a second one timed beside it (an older build, say).
# ARCHIVES names the archives (default: "mixed small few many large").
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-/tmp/plover-unzip-bench}
runs=${2:-5}

if ! command -v unzip >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq unzip >/dev/null
  else
    echo "unzip is needed as the baseline: apt-get install unzip (as root)" >&2
    exit 1
  fi
fi

plover=${PLOVER_UNZIP:-$root/build/release/bin/plover-unzip}
if [ ! -x "$plover" ]; then
  cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DPLOVER_TESTS=OFF >/dev/null
  cmake --build "$root/build/release" -j8 --target plover-unzip >/dev/null
fi
"$root/bench/make_unzip_archives.sh" "$dir" >/dev/null

# measure OUTPUT_DIR COMMAND...: runs the command in a fresh OUTPUT_DIR and prints
# "WALL_SECONDS CPU_SECONDS PEAK_KB".
measure() {
  local out=$1
  shift
  rm -rf "$out"
  mkdir -p "$out"
  if [ -x /usr/bin/time ]; then
    # The wall time from the clock (time's own has 10 ms steps), CPU time and peak from time.
    local report start end
    start=$(date +%s%N)
    report=$(cd "$out" && /usr/bin/time -f "%U %S %M" "$@" 2>&1 >/dev/null | tail -n 1)
    end=$(date +%s%N)
    awk -v ns=$((end - start)) '{ printf "%.3f %.3f %d\n", ns / 1e9, $1 + $2, $3 }' <<<"$report"
  else
    (cd "$out" && python3 - "$@" <<'PYTHON'
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=False)
wall = time.monotonic() - start
usage = resource.getrusage(resource.RUSAGE_CHILDREN)
print("%.3f %.3f %d" % (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss))
PYTHON
    )
  fi
  rm -rf "$out"
}

# median_of LINES...: the line whose first field is the median.
median_of() { printf '%s\n' "$@" | sort -n | awk '{ line[NR] = $0 } END { print line[int((NR + 1) / 2)] }'; }

# The programs: a label and the command line before the archive's path.
labels=("unzip -q -j")
commands=("unzip -q -j")
if command -v bsdtar >/dev/null 2>&1; then labels+=("bsdtar -xf"); commands+=("bsdtar -xf"); fi
if command -v 7z >/dev/null 2>&1; then labels+=("7z x"); commands+=("7z x -y -bd"); fi
if [ -n "${PLOVER_UNZIP_OTHER:-}" ]; then labels+=("other plover"); commands+=("$PLOVER_UNZIP_OTHER"); fi
labels+=("plover-unzip")
commands+=("$plover")
# The floor: the same files written on 4 threads, nothing read or inflated (bench/write_floor.c).
floor=$dir/write_floor
if [ ! -x "$floor" ] || [ "$root/bench/write_floor.c" -nt "$floor" ]; then
  cc -O2 -pthread -o "$floor" "$root/bench/write_floor.c"
fi

# best_cpu LINES...: the smallest second field.
best_cpu() { printf '%s\n' "$@" | awk 'NR == 1 || $2 < best { best = $2 } END { printf "%.3f", best }'; }

echo "cores: $(nproc), plover-unzip: $plover"
for kind in ${ARCHIVES:-mixed small few many large}; do
  archive=$dir/$kind.zip
  declare -A results=()
  # The sizes of the archive's files, for the floor.
  python3 -c 'import sys, zipfile
for i in zipfile.ZipFile(sys.argv[1]).infolist():
    if not i.is_dir(): print(i.file_size)' "$archive" >"$dir/$kind.sizes"
  labels[${#commands[@]}]="write floor"
  commands[${#commands[@]}]="$floor $dir/$kind.sizes"
  for p in "${!commands[@]}"; do
    # shellcheck disable=SC2086
    measure "$dir/out" ${commands[$p]} "$archive" >/dev/null
  done
  for ((i = 0; i < runs; i++)); do
    for p in "${!commands[@]}"; do
      # shellcheck disable=SC2086
      results[$p]+="$(measure "$dir/out" ${commands[$p]} "$archive")"$'\n'
    done
  done
  printf '%s.zip (%d MB, %d entries):\n' "$kind" "$(du -m "$archive" | cut -f1)" \
    "$(unzip -Z -1 "$archive" | wc -l)"
  unzip_wall=
  for p in "${!commands[@]}"; do
    mapfile -t lines < <(printf '%s' "${results[$p]}")
    read -r wall cpu peak <<<"$(median_of "${lines[@]}")"
    best=$(best_cpu "${lines[@]}")
    [ -z "$unzip_wall" ] && unzip_wall=$wall
    awk -v label="${labels[$p]}" -v wall="$wall" -v cpu="$cpu" -v best="$best" -v peak="$peak" \
        -v base="$unzip_wall" 'BEGIN {
      printf "  %-13s %7.3f s  user+sys best %7.3f s  cores %4.1f  peak %7.1f MB  ratio to unzip %.2f\n",
        label, wall, best, (wall > 0 ? cpu / wall : 0), peak / 1024, (base > 0 ? wall / base : 0)
    }'
  done
  unset results
  unset "labels[$((${#commands[@]} - 1))]" "commands[$((${#commands[@]} - 1))]"
done
