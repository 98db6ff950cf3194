#!/usr/bin/env bash
# Formats each manual page as man shows it on a terminal of 80 columns; fails when man or groff
# warns, or when a page shows nothing.
set -euo pipefail
if ! command -v man >/dev/null 2>&1; then
  echo "man_pages: man is missing (Debian packages man-db and groff-base)" >&2
  exit 1
fi
status=0
for page in "$@"; do
  shown=$(mktemp)
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >"$shown") || status=1
  if [ -n "$warnings" ]; then
    echo "$page:" >&2
    echo "$warnings" >&2
    status=1
  fi
  # The sections of every page, as Debian's tools have them.
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
      "SEE ALSO"; do
    if ! grep -qx "$section" "$shown"; then
      echo "$page: shows no $section section" >&2
      status=1
    fi
  done
  # Both pages warn that the batch Plover writes beside the archives replaces one there.
  if ! tr -s ' \n' ' ' <"$shown" | grep -q "an existing SHELL.BAT in the listed directory is replaced"; then
    echo "$page: does not say that an existing SHELL.BAT is replaced" >&2
    status=1
  fi
  rm -f "$shown"
done
exit "$status"
