#!/bin/sh
# The batch's DEL of a whole directory beside the host's `find DIR -type f -delete`: COUNT files
# (30000 unless given) with the lower-case long names an extraction leaves, deleted by
# plover-command's `DEL DIR` (answered Y) and, on the same files made anew, by find. Each is
# timed ROUNDS times (3 unless given) and the best kept; prints both and their ratio. The
# interpreter shares its short names through a file, as in a batch that plover runs.
#
#   del_bench.sh BIN_DIRECTORY [COUNT] [ROUNDS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BIN_DIRECTORY [COUNT] [ROUNDS]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
count=${2:-30000}
rounds=${3:-3}
drive=$(mktemp -d)
aliases=$(mktemp)
trap 'rm -rf "$drive" "$aliases"' EXIT

make_files() {
    mkdir "$drive/GAMES"
    (cd "$drive/GAMES" && awk -v n="$count" \
        'BEGIN { for (i = 0; i < n; i++) printf "level file %05d.dat\n", (i * 7919) % 99991 }' |
        tr '\n' '\0' | xargs -0 touch)
}

now() { date +%s%N; }

# Runs the command given, answers Y as soon as it has asked (keys typed before the question are
# dropped), and prints its milliseconds, start to end.
answer_y='
import os, subprocess, sys, time
start = time.monotonic()
child = subprocess.Popen(sys.argv[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
shown = b""
while b"(Y/N)?" not in shown:
    chunk = os.read(child.stdout.fileno(), 4096)
    if not chunk:
        sys.exit("no question asked")
    shown += chunk
child.stdin.write(b"Y")
child.stdin.close()
child.stdout.read()
child.wait()
print(int((time.monotonic() - start) * 1000))
'

# Milliseconds of the best round of one way to delete.
best() {
    way=$1
    kept=
    round=0
    while [ "$round" -lt "$rounds" ]; do
        make_files
        if [ "$way" = del ]; then
            # As in a batch of plover's: the short names shared through PLOVER_ALIASES.
            : >"$aliases"
            elapsed=$(cd "$drive" && PLOVER_DRIVE="$drive" PLOVER_ALIASES="$aliases" \
                python3 -c "$answer_y" "$bin/plover-command" /C "DEL GAMES")
        else
            start=$(now)
            find "$drive/GAMES" -type f -delete
            elapsed=$((($(now) - start) / 1000000))
        fi
        left=$(find "$drive/GAMES" -type f | wc -l)
        if [ "$left" -ne 0 ]; then
            echo "$way left $left files" >&2
            exit 1
        fi
        rmdir "$drive/GAMES"
        if [ -z "$kept" ] || [ "$elapsed" -lt "$kept" ]; then kept=$elapsed; fi
        round=$((round + 1))
    done
    echo "$kept"
}

del=$(best del)
find=$(best find)
echo "files: $count"
echo "DEL GAMES:                $del ms"
echo "find GAMES -type f -delete: $find ms"
awk -v a="$del" -v b="$find" 'BEGIN { printf "ratio: %.2f\n", (b > 0 ? a / b : 0) }'
