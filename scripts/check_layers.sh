#!/usr/bin/env bash
# The part of the layering a header search path cannot keep: the system's headers. ncursesw and
# the terminal's modes belong to the terminal front end alone (the tests may read the modes of
# the pseudo-terminals they make); signals are caught, blocked and read in one place, the signal
# policy of platform/process; programs are started (<spawn.h>) and followed (<sys/wait.h>) by
# platform/process alone (the tests and the benchmarks may start their own).
# Names the files that break this.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
status=0
for source in "${sources[@]}"; do
  case "$source" in
    platform/terminal/*) continue ;;
  esac
  if grep -qE '#include <(n?curses\.h|ncursesw/|term\.h)' "$source"; then
    echo "layers: $source includes ncurses, which only platform/terminal may" >&2
    status=1
  fi
  case "$source" in
    tests/* | bench/* | platform/process/*) ;;
    *)
      if grep -qE '#include <(spawn|sys/wait)\.h>' "$source"; then
        echo "layers: $source starts or follows programs, which only platform/process may" >&2
        status=1
      fi
      ;;
  esac
  case "$source" in
    tests/*) continue ;;
  esac
  if grep -qE '#include <termios\.h>' "$source"; then
    echo "layers: $source includes termios.h, which only platform/terminal may" >&2
    status=1
  fi
  if [ "$source" != platform/process/signals.cpp ] && grep -qE '\b(sigaction|signal)\(' "$source"; then
    echo "layers: $source catches signals, which only platform/process/signals.cpp may" >&2
    status=1
  fi
  case "$source" in
    platform/process/*) ;;
    *)
      if grep -qE '\b(signalfd|sigprocmask|pthread_sigmask|sigwait[a-z]*)\b' "$source"; then
        echo "layers: $source blocks or reads signals, which only platform/process may" >&2
        status=1
      fi
      ;;
  esac
done
[ "$status" = 0 ] && echo "layers: ncursesw and termios only in the terminal front end, signals caught in one place, programs started and followed in platform/process"
exit "$status"
