#!/usr/bin/env bash
# Times archival diskette images: opening a 1.44 MB ImageDisk file and a TeleDisk file (as
# dsktrans writes them, from a diskette that mkfs.fat and mcopy filled) to the first menu,
# and a whole-disk text search over each, side by side with hyperfine (bench/lib.sh) beside
# dsktrans converting the same file to a raw dump and the same run of the program over the
# raw dump itself: minimum, median and the program's ratio to each.
# Usage: bench/archive_bench.sh [path/to/korvald] [RUNS]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
korvald=${1:-build/korvald}
runs=${2:-$BENCH_RUNS}
for tool in mkfs.fat mcopy dsktrans hyperfine jq base64; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "needs $tool (dosfstools, mtools, libdsk-utils, hyperfine, jq, coreutils)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvald-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
img=$work/disk.img
text=KORVALD-NOT-HERE

# The diskette: 1.44 MB of FAT12, most of its data area taken by text files.
mkfs.fat -C "$img" 1440 >/dev/null
for n in 1 2 3 4; do
    head -c 225000 /dev/urandom | base64 -w 76 >"$work/file$n.txt"
    MTOOLS_SKIP_CHECK=1 mcopy -i "$img" "$work/file$n.txt" "::FILE$n.TXT"
done
dsktrans -itype raw "$img" -otype imd "$work/disk.imd" >/dev/null 2>&1
dsktrans -itype raw "$img" -otype tele "$work/disk.td0" >/dev/null 2>&1

# Drive letter, the report's key, then Esc and y: the first menu and out.
printf 'A<Enter>x<Esc>y' >"$work/open.keys"
# The same, with SEARCH TEXT (the bar Left twice) for a text that is not there, and its
# not-found key; and up to the not-found message, to check that the search got there.
printf 'A<Enter>x<Left><Left><Enter>%s<Enter>x<Esc>y' "$text" >"$work/search.keys"
printf 'A<Enter>x<Left><Left><Enter>%s<Enter>' "$text" >"$work/search-to-end.keys"

program() { echo "$korvald --keys $work/$1.keys --dump /dev/null $work/$2"; }

for f in disk.imd disk.td0; do
    bench_reaches "$text not found" "$korvald" "$work/search-to-end.keys" "$work/$f" || continue
    for what in open search; do
        bench_check $(program "$what" "$f") || continue
        [ "$what" = open ] && label="korvald, to the first menu and out" ||
            label="korvald, whole-disk text search"
        bench_add "$label" $(program "$what" "$f")
        bench_add "dsktrans $f -otype raw" dsktrans "$work/$f" -otype raw "$work/out.raw"
        bench_add "the same over the raw dump" $(program "$what" disk.img)
        bench_time "archive $what ${f#disk.}" "$runs"
    done
done
