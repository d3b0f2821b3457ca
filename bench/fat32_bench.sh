#!/usr/bin/env bash
# A 32 GiB sparse FAT32 image (mkfs.fat -F 32) holding 50,000 small files in 50 directories
# of 1,000 (mcopy -s of a tree made in a temporary directory): the time to the first menu,
# DISK REPORT's time and the peak memory of each (/usr/bin/time -v), beside fls -r and
# fsstat on the same image, over several runs (minimum and median). The image takes minutes
# to make: it is kept as build/fat32-bench.img and made again only when it is missing.
# Usage: bench/fat32_bench.sh [path/to/korvald] [runs]
set -euo pipefail
korvald=${1:-build/korvald}
runs=${2:-5}
for tool in mkfs.fat mcopy fls fsstat truncate awk /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, sleuthkit, time)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }
img=$(dirname "$korvald")/fat32-bench.img

work=$(mktemp -d /tmp/korvald-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
if [ ! -s "$img" ]; then
    echo "making $img (50,000 files; a few minutes)"
    truncate -s 32G "$img.part"
    mkfs.fat -F 32 -n BENCH "$img.part" >/dev/null
    mkdir "$work/tree"
    for d in $(seq -w 1 50); do
        mkdir "$work/tree/D$d"
        (cd "$work/tree/D$d" && for f in $(seq -w 1 1000); do echo "file $d $f" >"F$f.TXT"; done)
    done
    MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=1 mcopy -s -i "$img.part" "$work"/tree/* ::
    rm -rf "$work/tree"
    mv "$img.part" "$img"
fi
printf 'a<Enter>x<Esc>y' >"$work/menu"
# DISK REPORT: past its system-area report, Enter at the pager's first stop lists no more;
# the keys end at the question after the walk and the lost and bad cluster census.
printf 'a<Enter>x<Down><Enter>x<Enter>' >"$work/report"

# Runs the command once; prints "seconds peak-KiB".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1 || true
    cat "$work/t"
}
stats() {  # reads "seconds KiB" lines; prints the minimum and median of each
    awk '
        function sort(a, n,    i, j, v) {
            for (i = 2; i <= n; i++) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]; a[j + 1] = v }
        }
        { t[NR] = $1; m[NR] = $2 }
        END {
            sort(t, NR); sort(m, NR); h = int((NR + 1) / 2)
            printf "%7.2f s min %7.2f s median, peak memory %7.1f MiB min %7.1f MiB median\n", t[1], t[h], m[1] / 1024, m[h] / 1024
        }'
}

echo "32 GiB FAT32 image, 50,000 files, $runs runs each"
printf 'korvald, to the first menu and out: '
for _ in $(seq "$runs"); do measure "$korvald" --keys "$work/menu" "$img"; done | stats
printf 'korvald, DISK REPORT walk:          '
for _ in $(seq "$runs"); do measure "$korvald" --keys "$work/report" "$img"; done | stats
printf 'fls -r, same image:                 '
for _ in $(seq "$runs"); do measure fls -r "$img"; done | stats
printf 'fsstat, same image:                 '
for _ in $(seq "$runs"); do measure fsstat "$img"; done | stats
