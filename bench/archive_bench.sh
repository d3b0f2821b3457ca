#!/bin/sh
# Times archival diskette images: opening a 1.44 MB ImageDisk file and a TeleDisk file (as
# dsktrans writes them, from a diskette that mkfs.fat and mcopy filled) to the first menu,
# and a whole-disk text search over each, beside dsktrans converting the same file to a raw
# dump, and the same two runs of the program over the raw dump itself. Each is run RUNS
# times (default 7); the minimum and the median are printed.
# Usage: bench/archive_bench.sh [path/to/korvald] [RUNS]
set -eu
korvald=${1:-build/korvald}
runs=${2:-7}
for tool in mkfs.fat mcopy dsktrans base64 awk sort; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, libdsk-utils, coreutils)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }

work=$(mktemp -d /tmp/korvald-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
img=$work/disk.img
text=KORVALD-NOT-HERE

# The diskette: 1.44 MB of FAT12, most of its data area taken by text files.
mkfs.fat -C "$img" 1440 >/dev/null
for n in 1 2 3 4; do
    base64 -w 76 /dev/urandom | head -c 300000 >"$work/file$n.txt"
    mcopy -i "$img" "$work/file$n.txt" "::FILE$n.TXT"
done
dsktrans -itype raw "$img" -otype imd "$work/disk.imd" >/dev/null 2>&1
dsktrans -itype raw "$img" -otype tele "$work/disk.td0" >/dev/null 2>&1

# Drive letter, the report's key, then Esc and y: the first menu and out.
printf 'A<Enter>x<Esc>y' >"$work/open.keys"
# The same, with SEARCH TEXT (the bar Left twice) for a text that is not there, and its
# not-found key.
printf 'A<Enter>x<Left><Left><Enter>%s<Enter>x<Esc>y' "$text" >"$work/search.keys"

now() { date +%s.%N; }

# Runs the command RUNS times; prints "LABEL  min X s  median Y s".
measure() {
    label=$1
    shift
    : >"$work/times"
    i=0
    while [ "$i" -lt "$runs" ]; do
        rm -f "$work/out.raw"
        t0=$(now)
        "$@" >/dev/null 2>&1 || { echo "$label: the command failed"; exit 1; }
        t1=$(now)
        echo "$t0 $t1" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$work/times"
        i=$((i + 1))
    done
    sort -n "$work/times" | awk -v label="$label" '
        { t[NR] = $1 }
        END {
            m = (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2
            printf "%-44s min %7.3f s   median %7.3f s\n", label, t[1], m
        }'
}

echo "archival images, 1.44 MB diskette, $runs runs each"
for f in disk.img disk.imd disk.td0; do
    measure "korvald $f: open to the first menu" "$korvald" --keys "$work/open.keys" "$work/$f"
    measure "korvald $f: whole-disk text search" "$korvald" --keys "$work/search.keys" "$work/$f"
done
for f in disk.imd disk.td0; do
    measure "dsktrans $f -otype raw" dsktrans "$work/$f" -otype raw "$work/out.raw"
done
