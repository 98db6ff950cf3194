#!/bin/sh
# Makes a directory for names_bench: COUNT empty ZIP files and SUBDIRS subdirectories (2000
# unless given), all with legal short names, created in a scrambled order so that neither the
# directory's own order nor the loaded list is sorted already.
#
#   make_names_dir.sh DIRECTORY COUNT [SUBDIRS]
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 DIRECTORY COUNT [SUBDIRS]" >&2
    exit 2
fi
directory=$1
count=$2
subdirs=${3:-2000}

mkdir -p "$directory"
cd "$directory"
# i * 7919 mod 9999991 (both prime) is a different seven-digit number for every i below the
# modulus: unique 8.3 names in no particular order.
awk -v n="$count" 'BEGIN { for (i = 0; i < n; i++) printf "Z%07d.ZIP\n", (i * 7919) % 9999991 }' |
    xargs -r touch
awk -v n="$subdirs" 'BEGIN { for (i = 0; i < n; i++) printf "D%07d\n", (i * 7919) % 9999991 }' |
    xargs -r mkdir -p
