#!/bin/sh
# The processor time the manager uses while its menu is open and nobody touches anything: starts
# plover-manager in a tmux session of 80 x 25 on a drive of its own, opens the menu with Tab,
# lets it settle and samples the process's CPU time over SECONDS (10 unless given). Prints the
# share of one core, from the scheduler's nanosecond count and from utime + stime in ticks, and
# how often the process woke up.
#
#   menu_idle_bench.sh BIN_DIRECTORY [SECONDS]
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BIN_DIRECTORY [SECONDS]" >&2
    exit 2
fi
bin=$(cd "$1" && pwd)
seconds=${2:-10}
session=plover-menu-idle-$$
drive=$(mktemp -d)
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$drive"' EXIT

touch "$drive/SHELL.RUN"
for name in ALPHA BETA GAMMA DELTA; do printf 'PK' >"$drive/$name.ZIP"; done

tmux new-session -d -s "$session" -x 80 -y 25 \
    "cd '$drive' && PLOVER_DRIVE='$drive' exec '$bin/plover-manager'"
pane=$(tmux list-panes -t "$session" -F '#{pane_pid}')
sleep 1
tmux send-keys -t "$session" Tab
sleep 1
if ! tmux capture-pane -p -t "$session" | grep -q 'Copy'; then
    echo "the menu did not open" >&2
    exit 1
fi

ticks() { awk '{ print $14 + $15 }' "/proc/$pane/stat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$pane/status"; }
nanoseconds() { cut -d' ' -f1 "/proc/$pane/schedstat"; }
t0=$(ticks)
n0=$(nanoseconds)
w0=$(wakeups)
sleep "$seconds"
t1=$(ticks)
n1=$(nanoseconds)
w1=$(wakeups)
hz=$(getconf CLK_TCK)

awk -v n="$((n1 - n0))" -v t="$((t1 - t0))" -v w="$((w1 - w0))" -v hz="$hz" -v s="$seconds" 'BEGIN {
    printf "menu open and idle for %d s: %.3f%% of one core (%.1f ms on the processor)\n",
           s, 100 * n / (s * 1e9), n / 1e6
    printf "utime + stime: %d ticks of 1/%d s = %.3f%%\n", t, hz, 100 * t / (hz * s)
    printf "wakeups: %.1f a second\n", w / s
}'
