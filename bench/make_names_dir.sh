#!/bin/sh
# Makes a directory for names_bench and first_screen_bench.sh: COUNT empty ZIP files and SUBDIRS
# subdirectories (2000 unless given), created in a scrambled order so that neither the
# directory's own order nor the loaded list is sorted already. FORM "short" (the default) gives
# them legal short names ("Z0012345.ZIP", "D0012345"); "long" gives them long names that each
# need an alias ("Archive number 0012345.zip", "Folder number 0012345").
#
#   make_names_dir.sh DIRECTORY COUNT [SUBDIRS [FORM]]
set -eu

if [ $# -lt 2 ]; then
    echo "usage: $0 DIRECTORY COUNT [SUBDIRS [FORM]]" >&2
    exit 2
fi
directory=$1
count=$2
subdirs=${3:-2000}
form=${4:-short}
case $form in
short)
    file_format='Z%07d.ZIP\n'
    subdir_format='D%07d\n'
    ;;
long)
    file_format='Archive number %07d.zip\n'
    subdir_format='Folder number %07d\n'
    ;;
*)
    echo "$0: FORM is short or long, not $form" >&2
    exit 2
    ;;
esac

mkdir -p "$directory"
cd "$directory"
# i * 7919 mod 9999991 (both prime) is a different seven-digit number for every i below the
# modulus: unique names in no particular order.
awk -v n="$count" -v f="$file_format" 'BEGIN { for (i = 0; i < n; i++) printf f, (i * 7919) % 9999991 }' |
    tr '\n' '\0' | xargs -0 -r touch
awk -v n="$subdirs" -v f="$subdir_format" 'BEGIN { for (i = 0; i < n; i++) printf f, (i * 7919) % 9999991 }' |
    tr '\n' '\0' | xargs -0 -r mkdir -p
