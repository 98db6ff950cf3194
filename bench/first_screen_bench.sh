#!/usr/bin/env bash
# The first screen of a large directory, timed as a user sees it: in one tmux server of 80 x 25,
# `plover` started in a directory of COUNT archives until the list on its screen is full, beside
# `ls | tail -n 1` (which reads and sorts the same names) and `ls -f | head` (which only starts
# reading them), trial by trial interleaved. Prints the median of each over TRIALS (7 unless
# given), the ratios, and how the time grows against the number of archives, for 3,000, 30,000
# and 100,000 archives (SIZES to change them) on each folder given by PLACES (default /var/tmp).
#
# Each size is measured with two kinds of names (NAMES to choose): "short", legal short names
# that keep themselves ("Z0012345.ZIP"), and "long", names that each need an alias ("Archive
# number 0012345.zip"), and on two drives (DRIVES to choose): "folder", drive C: set to the
# directory itself, and "/", the default drive, so that the directory's DOS path passes through
# the host's own directories.
#
#   first_screen_bench.sh BIN_DIRECTORY [TRIALS]
#
# AGAINST=OTHER_BIN_DIRECTORY times the plover of another build too, in the same trials (its
# column "other ms", and plover's time over it), to compare two builds on a loaded machine.
#
# Each command is timed from the moment the tmux server has taken its keys until the pane's
# output holds the text that ends it: the last name of the list's first screen, the last name
# in byte order, the tenth name in the directory's order. The output is read as tmux reports it
# to a client in control mode, as it arrives, so no polling of the screen adds to the times.
set -euo pipefail
export LC_ALL=C

if [ $# -lt 1 ]; then
    echo "usage: $0 BIN_DIRECTORY [TRIALS]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
trials=${2:-7}
places=${PLACES:-/var/tmp}
sizes=${SIZES:-3000 30000 100000}
kinds=${NAMES:-short long}
drives=${DRIVES:-folder /}
builds=("$bin")
if [ -n "${AGAINST:-}" ]; then
    other=$(cd "$AGAINST" && pwd)
    builds+=("$other")
fi
script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The list shows 16 rows of 5 names; the name at the bottom right is the last one drawn.
first_screen=80

socket=plover-first-screen-$$
session=bench
work=()
cleanup() {
    [ -n "${CONTROL_PID:-}" ] && kill "$CONTROL_PID" 2>/dev/null || true
    tmux -L "$socket" kill-server 2>/dev/null || true
    for dir in "${work[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

tmux -L "$socket" new-session -d -s "$session" -x 80 -y 25 \
    "env PS1='plover-bench\$ ' LC_ALL=C bash --norc --noprofile"
coproc CONTROL { exec tmux -L "$socket" -C attach -t "$session"; }

# Sends one tmux command and waits for its reply.
tmux_command() {
    local line
    printf '%s\n' "$1" >&"${CONTROL[1]}"
    while IFS= read -r line <&"${CONTROL[0]}"; do
        [[ $line == %end* || $line == %error* ]] && return 0
    done
    echo "tmux control mode ended" >&2
    exit 1
}
# Reads the pane's output until it holds TEXT (a fixed string, within one report or across
# two); sets `elapsed` to the microseconds since START. What followed TEXT in its report is kept
# in `carry` for the next wait, which looks there first.
carry=""
output_until() {
    local text=$1 start=$2 line tail=""
    if [[ $carry == *"$text"* ]]; then
        carry=${carry#*"$text"}
        elapsed=0
        return 0
    fi
    while IFS= read -r -t 60 line <&"${CONTROL[0]}"; do
        [[ $line == %output* ]] || continue
        line=${line#%output * }
        if [[ $tail$line == *"$text"* ]]; then
            local now=${EPOCHREALTIME/./}
            elapsed=$((now - start))
            carry=${line#*"$text"}
            return 0
        fi
        tail=${line: -${#text}}
    done
    echo "timed out waiting for: $text" >&2
    exit 1
}
# Types LINE in the pane; sets `elapsed` to the microseconds until its output holds TEXT.
trial() {
    local line=$1 text=$2 start
    carry=""
    tmux_command "send-keys -t $session -l \"$line\""
    tmux_command "send-keys -t $session Enter"
    start=${EPOCHREALTIME/./}
    output_until "$text" "$start"
}
prompt() { output_until "plover-bench\$ " "${EPOCHREALTIME/./}"; }

tmux_command "send-keys -t $session Enter"
prompt

# The short names of the archives that the list holds, one a line: the names themselves, or
# the aliases ARCHIV~1.ZIP to ARCHIV~N.ZIP, shortened as the number grows. The list holds at
# most 32,767 names, the first ones in byte order of their host names.
short_names() {
    local dir=$1 kind=$2 count=$3
    if [ "$kind" = short ]; then
        (cd "$dir" && ls | grep '\.ZIP$' | sed -n '1,32767p')
    else
        awk -v n="$((count < 32767 ? count : 32767))" 'BEGIN {
            for (i = 1; i <= n; i++) { t = "~" i; print substr("ARCHIVENUMBER", 1, 8 - length(t)) t ".ZIP" }
        }'
    fi
}

header=$(printf '%-10s %-5s %-6s %7s %10s %10s %10s %9s %9s %8s' place names drive archives \
    "plover ms" "ls|tail ms" "ls -f ms" "/ls|tail" "/ls -f" growth)
[ -n "${other:-}" ] && header+=$(printf ' %10s %7s' "other ms" /other)
printf '%s\n' "$header"
for place in $places; do
    declare -A base_time=() base_size=()
    for size in $sizes; do
        declare -A dirs=() last_shown=() last_sorted=() tenth=() times=()
        for kind in $kinds; do
            dir=$(mktemp -d "$place/plover-first-screen.XXXXXX")
            work+=("$dir")
            sh "$script_dir/make_names_dir.sh" "$dir" "$size" 0 "$kind"
            : >"$dir/SHELL.RUN"
            dirs[$kind]=$dir
            last_shown[$kind]=$(short_names "$dir" "$kind" "$size" | sort | sed -n "${first_screen}p")
            last_sorted[$kind]=$(cd "$dir" && ls | tail -n 1)
            tenth[$kind]=$(cd "$dir" && ls -f | sed -n 10p)
        done
        sync
        for _ in $(seq 1 "$trials"); do
            for kind in $kinds; do
                dir=${dirs[$kind]}
                for drive in $drives; do
                    for build in "${builds[@]}"; do
                        if [ "$drive" = / ]; then
                            trial "cd '$dir' && env -u PLOVER_DRIVE '$build/plover'" \
                                "${last_shown[$kind]}"
                        else
                            trial "cd '$dir' && PLOVER_DRIVE='$dir' '$build/plover'" \
                                "${last_shown[$kind]}"
                        fi
                        times[$kind,$drive,$build]+="$elapsed "
                        tmux_command "send-keys -t $session Escape"
                        prompt
                    done
                done
                trial "ls '$dir' | tail -n 1" "${last_sorted[$kind]}"
                times[$kind,sorted]+="$elapsed "
                prompt
                trial "ls -f '$dir' | head" "${tenth[$kind]}"
                times[$kind,unsorted]+="$elapsed "
                prompt
            done
        done
        for kind in $kinds; do
            s=$(printf '%s\n' ${times[$kind,sorted]} | median)
            u=$(printf '%s\n' ${times[$kind,unsorted]} | median)
            for drive in $drives; do
                p=$(printf '%s\n' ${times[$kind,$drive,$bin]} | median)
                if [ -z "${base_time[$kind,$drive]:-}" ]; then
                    base_time[$kind,$drive]=$p
                    base_size[$kind,$drive]=$size
                fi
                o=""
                [ -n "${other:-}" ] && o=$(printf '%s\n' ${times[$kind,$drive,$other]} | median)
                awk -v place="$place" -v kind="$kind" -v drive="$drive" -v n="$size" -v p="$p" \
                    -v s="$s" -v u="$u" -v bt="${base_time[$kind,$drive]}" \
                    -v bn="${base_size[$kind,$drive]}" -v o="$o" 'BEGIN {
                    printf "%-10s %-5s %-6s %7d %10.1f %10.1f %10.1f %9.2f %9.2f %8.2f", place,
                           kind, drive, n, p / 1000, s / 1000, u / 1000, p / s, p / u,
                           (p / bt) / (n / bn)
                    if (o != "") printf " %10.1f %7.2f", o / 1000, p / o
                    printf "\n"
                }'
            done
            rm -rf "${dirs[$kind]}"
        done
        unset dirs last_shown last_sorted tenth times
    done
    unset base_time base_size
done
echo "growth: the time per archive against that of the smallest directory (1.00: linear)"
