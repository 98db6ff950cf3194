#!/usr/bin/env bash
# The user's main job, timed as a user sees it: in one tmux server of 80 x 25, Enter on an
# archive of small files, SHELL.RUN `true`, Y to the batch's question, until the list is back.
# Beside it, in the same server and interleaved trial by trial, the shell doing the same by hand:
#   mkdir X && cd X && unzip -q -j ../X.ZIP && true && cd .. && rm -rf X
# Prints the median of each over TRIALS (7 unless given) and their ratio, for archives of 1, 1,000
# and 10,000 files (FILES, a list, to choose others), on each folder given by PLACES (default:
# /dev/shm and /var/tmp). The tmux server is one of its own, so that no other session is touched.
#
#   main_job_bench.sh BIN_DIRECTORY [TRIALS]
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BIN_DIRECTORY [TRIALS]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
trials=${2:-7}
places=${PLACES:-/dev/shm /var/tmp}
counts=${FILES:-1 1000 10000}
command -v unzip >/dev/null || { echo "needs Info-ZIP unzip" >&2; exit 1; }
command -v zip >/dev/null || { echo "needs Info-ZIP zip" >&2; exit 1; }

session=plover-main-job-$$
tmux() { command tmux -L "$session" "$@"; }
work=()
cleanup() {
    tmux kill-server 2>/dev/null || true
    for dir in "${work[@]}"; do rm -rf "$dir"; done
}
trap cleanup EXIT

now() { date +%s%N; }
screen() { tmux capture-pane -p -t "$session"; }
# Waits until the pane shows TEXT (a fixed string) and ABSENT (when given) is not shown.
wait_for() {
    local text=$1 absent=${2:-} shown
    for _ in $(seq 1 60000); do
        shown=$(screen)
        if [[ $shown == *"$text"* ]] && { [ -z "$absent" ] || [[ $shown != *"$absent"* ]]; }; then
            return 0
        fi
        sleep 0.002
    done
    echo "timed out waiting for: $text" >&2
    screen >&2
    exit 1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

make_archive() {  # DIR FILES: DIR/JOB.ZIP of FILES small text files
    local dir=$1 files=$2 source
    source=$(mktemp -d "$dir/source.XXXXXX")
    python3 - "$source" "$files" <<'PYTHON'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(os.path.join(root, "file%05d.txt" % i), "w") as f:
        f.write(("line %d of a small member\n" % i) * 8)
PYTHON
    (cd "$source" && zip -q -r "$dir/JOB.ZIP" .)
    rm -rf "$source"
}

# Each side is timed from the moment its key has been handed to the pane (send-keys has
# returned) until the screen shows the end, so that neither pays for the tmux client that types.
plover_trial() {  # DIR: prints the milliseconds of Enter to question plus Y to list
    local dir=$1 t0 t1 t2 t3
    tmux send-keys -t "$session" "cd '$dir' && PLOVER_DRIVE='$dir' '$bin/plover'" Enter
    wait_for "JOB.ZIP"
    tmux send-keys -t "$session" Enter
    t0=$(now)
    wait_for "Are you sure (Y/N)?"
    t1=$(now)
    sleep 0.2
    tmux send-keys -t "$session" y
    t2=$(now)
    wait_for "JOB.ZIP" "Are you sure"
    t3=$(now)
    tmux send-keys -t "$session" Escape
    wait_for "plover-bench\$" "JOB.ZIP"
    echo $(((t1 - t0 + t3 - t2) / 1000000))
}

shell_trial() {  # DIR
    local dir=$1 t0 t1
    tmux send-keys -t "$session" "cd '$dir' && mkdir JOB && cd JOB && unzip -q -j ../JOB.ZIP && true && cd .. && rm -rf JOB && echo job-\$((6 * 7))" Enter
    t0=$(now)
    wait_for "job-42"
    t1=$(now)
    tmux send-keys -t "$session" clear Enter
    wait_for "plover-bench\$" "job-42"
    echo $(((t1 - t0) / 1000000))
}

tmux new-session -d -s "$session" -x 80 -y 25 "env PS1='plover-bench\$ ' bash --norc --noprofile"
wait_for "plover-bench\$"

printf '%-10s %7s %12s %12s %7s\n' place files "plover ms" "shell ms" ratio
for place in $places; do
    for files in $counts; do
        dir=$(mktemp -d "$place/plover-main-job.XXXXXX")
        work+=("$dir")
        echo true >"$dir/SHELL.RUN"
        make_archive "$dir" "$files"
        plover=()
        shell=()
        for _ in $(seq 1 "$trials"); do
            plover+=("$(plover_trial "$dir")")
            shell+=("$(shell_trial "$dir")")
        done
        p=$(printf '%s\n' "${plover[@]}" | median)
        s=$(printf '%s\n' "${shell[@]}" | median)
        awk -v place="$place" -v n="$files" -v p="$p" -v s="$s" \
            'BEGIN { printf "%-10s %7d %12d %12d %7.2f\n", place, n, p, s, p / (s > 0 ? s : 1) }'
        rm -rf "$dir"
    done
done
