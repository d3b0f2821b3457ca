#!/usr/bin/env bash
# A 32 GiB sparse FAT32 image (mkfs.fat -F 32) holding 50,000 small files in 50 directories
# of 1,000 (one mcopy -s of a tree made by bench/lib.sh's generator): the time to the first
# menu beside fsstat, and DISK REPORT's time beside fls -r and fsck.fat -n -v, timed side by
# side with hyperfine (bench/lib.sh: minimum, median and the program's ratio to each), and
# the program's peak memory for each. The image takes a minute or two to make: it is kept in
# BUILD/bench-images and made again only when it is missing.
# Usage: bench/fat32_bench.sh [path/to/korvald] [RUNS]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
korvald=${1:-build/korvald}
runs=${2:-5}
for tool in mkfs.fat mcopy fls fsstat fsck.fat truncate hyperfine jq python3 /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "needs $tool (dosfstools, mtools, sleuthkit, hyperfine, jq, python3, time)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }
cache=$(dirname "$korvald")/bench-images
mkdir -p "$cache"
img=$cache/fat32-32g-50000.img

if [ ! -f "$img" ]; then
    echo "making $img (50,000 files; a minute or two) ..." >&2
    rm -f "$img.part"
    truncate -s 32G "$img.part"
    mkfs.fat -F 32 -n BENCH "$img.part" >/dev/null
    bench_make_tree "$cache/tree-fat32" 50000 1000 12
    MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 mcopy -s -i "$img.part" "$cache/tree-fat32"/* ::
    rm -rf "$cache/tree-fat32"
    mv "$img.part" "$img"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/korvald-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
printf 'a<Enter>x<Esc>y' >"$work/menu"
# DISK REPORT: past its system-area report, Enter at the pager's first stop lists no more;
# a key after the walk and one after the table, then Esc y. The same up to the table, to
# check that the walk gets there.
printf 'a<Enter>x<Down><Enter>x<Enter>xx<Esc>y' >"$work/report"
printf 'a<Enter>x<Down><Enter>x<Enter>x' >"$work/report-to-end"
program() { echo "$korvald --keys $work/$1 --dump /dev/null $img"; }

group="FAT32 32 GiB 50k"
if bench_check $(program menu); then
    bench_add "korvald, to the first menu and out" $(program menu)
    bench_add "fsstat" fsstat "$img"
    bench_time "$group open" "$runs"
fi
if bench_check $(program report) &&
    bench_reaches "No of Files Allocated Disk Space" "$korvald" "$work/report-to-end" "$img"; then
    bench_add "korvald DISK REPORT" $(program report)
    bench_add "fls -r -f fat" fls -r -f fat "$img"
    bench_add "fsck.fat -n -v" fsck.fat -n -v "$img"
    # One warm-up is enough here: fls -r alone takes many seconds a run.
    BENCH_WARMUP=1 bench_time "$group report" "$runs"
fi

# Peak resident memory (maximum RSS, /usr/bin/time) of three runs of each.
for keys in menu report; do
    read -r min med < <(for _ in 1 2 3; do
        /usr/bin/time -f '%M' -o "$work/rss" $(program "$keys") >/dev/null 2>&1 || true
        cat "$work/rss"
    done | bench_stats)
    bench_row "$group memory" "korvald peak memory, $keys keys" KiB "$min" "$med"
done
