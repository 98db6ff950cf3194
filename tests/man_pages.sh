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
  if ! grep -q "^NAME" "$shown"; then
    echo "$page: shows no NAME section" >&2
    status=1
  fi
  rm -f "$shown"
done
exit "$status"
