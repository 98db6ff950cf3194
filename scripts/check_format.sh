#!/usr/bin/env bash
# Checks that every C++ source is laid out as .clang-format says; names the files that are not.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>/dev/null; then
  echo "These files are not formatted (run: clang-format -i FILE):" >&2
  for source in "${sources[@]}"; do
    clang-format --dry-run --Werror "$source" >/dev/null 2>&1 || echo "  $source" >&2
  done
  exit 1
fi
echo "format: ${#sources[@]} files as .clang-format says"
