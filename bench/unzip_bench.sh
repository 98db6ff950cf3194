#!/usr/bin/env bash
# Times plover-unzip against Debian's unzip (-q -j) on the archives of make_unzip_archives.sh:
# each extraction into a fresh directory on the same file system, RUNS runs after one warm-up,
# the median wall time, the ratio plover/unzip, the cores used (CPU time over wall time) and
# the peak memory.
# Usage: bench/unzip_bench.sh [DIR [RUNS]]   (DIR default /tmp/plover-unzip-bench, RUNS 5)
# PLOVER_UNZIP names the executable to time (default: the release build, built when missing).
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
    local report
    report=$(cd "$out" && /usr/bin/time -v "$@" 2>&1 >/dev/null | tail -n 30)
    awk -F': ' '
      /Elapsed \(wall clock\)/ { n = split($2, t, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + t[i] }
      /User time/ { cpu += $2 } /System time/ { cpu += $2 }
      /Maximum resident set size/ { peak = $2 }
      END { printf "%.3f %.3f %d\n", wall, cpu, peak }' <<<"$report"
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

echo "cores: $(nproc), plover-unzip: $plover"
for kind in mixed small; do
  archive=$dir/$kind.zip
  measure "$dir/out-unzip" unzip -q -j "$archive" >/dev/null
  measure "$dir/out-plover" "$plover" "$archive" >/dev/null
  unzip_runs=()
  plover_runs=()
  for ((i = 0; i < runs; i++)); do
    unzip_runs+=("$(measure "$dir/out-unzip" unzip -q -j "$archive")")
    plover_runs+=("$(measure "$dir/out-plover" "$plover" "$archive")")
  done
  read -r uw uc um <<<"$(median_of "${unzip_runs[@]}")"
  read -r pw pc pm <<<"$(median_of "${plover_runs[@]}")"
  awk -v kind="$kind" -v size="$(du -m "$archive" | cut -f1)" -v uw="$uw" -v uc="$uc" -v um="$um" \
      -v pw="$pw" -v pc="$pc" -v pm="$pm" 'BEGIN {
    printf "%s.zip (%d MB):\n", kind, size
    printf "  unzip -q -j   %7.3f s  cores %4.1f  peak %7.1f MB\n", uw, uc / uw, um / 1024
    printf "  plover-unzip  %7.3f s  cores %4.1f  peak %7.1f MB\n", pw, pc / pw, pm / 1024
    printf "  ratio plover/unzip %.2f\n", pw / uw
  }'
done
