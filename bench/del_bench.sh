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

# Milliseconds of the best round of one way to delete.
best() {
    way=$1
    kept=
    round=0
    while [ "$round" -lt "$rounds" ]; do
        make_files
        start=$(now)
        if [ "$way" = del ]; then
            # As in a batch of plover's: the short names shared through PLOVER_ALIASES.
            : >"$aliases"
            (cd "$drive" && echo Y | PLOVER_DRIVE="$drive" PLOVER_ALIASES="$aliases" \
                "$bin/plover-command" /C "DEL GAMES" >/dev/null)
        else
            find "$drive/GAMES" -type f -delete
        fi
        end=$(now)
        left=$(find "$drive/GAMES" -type f | wc -l)
        if [ "$left" -ne 0 ]; then
            echo "$way left $left files" >&2
            exit 1
        fi
        rmdir "$drive/GAMES"
        elapsed=$(((end - start) / 1000000))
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
