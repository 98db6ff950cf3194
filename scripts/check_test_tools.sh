#!/usr/bin/env bash
# Checks that the programs the tests run beside Plover are on PATH: the peer archivers whose
# archives the extractor's tests read, and python3 with zipfile and lzma, which writes the
# archives that no archiver writes. A test that misses one skips; in the test command a missing
# one is a failure instead, so that no run passes with a hole in it. Names what is missing and
# the Debian package that has it.
set -euo pipefail
missing=()
command -v zip >/dev/null 2>&1 || missing+=("zip (zip)")
command -v 7z >/dev/null 2>&1 || command -v 7za >/dev/null 2>&1 || command -v 7zz >/dev/null 2>&1 ||
  missing+=("7z (p7zip-full)")
command -v bsdtar >/dev/null 2>&1 || missing+=("bsdtar (libarchive-tools)")
python3 -c 'import zipfile, lzma' >/dev/null 2>&1 || missing+=("python3 with zipfile and lzma (python3)")
if ((${#missing[@]})); then
  echo "The tests need these programs, which are not on PATH:" >&2
  printf '  %s\n' "${missing[@]}" >&2
  echo "scripts/setup.sh test installs their packages." >&2
  exit 1
fi
echo "test tools: zip, 7-Zip, bsdtar and python3 are there"
