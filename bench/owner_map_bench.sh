#!/bin/sh
# Times the owner map's build on a full 1.44 MB diskette and on a 2 GiB FAT16 image of about
# 20,000 files (mkfs.fat, then mcopy of a tree of small files), beside fls -r on the same
# image, each several times in the same run: minimum and median. Also the whole program
# opening the cluster map (F2) from a key script. The images are made once and kept in
# BUILD/bench-images. Usage: bench/owner_map_bench.sh [BUILD] [RUNS]
set -eu
build=${1:-build}
runs=${2:-9}
for tool in mkfs.fat mcopy fls c++ pkg-config; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, sleuthkit, g++, pkg-config)"; exit 1; }
done
[ -f "$build/libkorvald_core.a" ] && [ -x "$build/korvald" ] || { echo "no build in $build: run make first"; exit 1; }
src=$(cd "$(dirname "$0")/.." && pwd)
cache=$build/bench-images
mkdir -p "$cache"
export MTOOLS_SKIP_CHECK=1

# The bench program, against the program's own library.
bench=$cache/owner_map_bench
c++ -O2 -std=c++20 -I"$src/src" "$src/bench/owner_map_bench.cpp" "$build/libkorvald_core.a" \
    $(pkg-config --libs ncursesw 2>/dev/null || echo -lncursesw) -o "$bench"

# A tree of count files of size bytes in directories of per files each, under dir.
make_tree() {
    dir=$1 count=$2 per=$3 size=$4
    rm -rf "$dir"
    mkdir -p "$dir"
    head -c "$size" /dev/urandom >"$dir/.seed"
    i=0
    while [ "$i" -lt "$count" ]; do
        d=$dir/D$((i / per))
        [ -d "$d" ] || mkdir "$d"
        cp "$dir/.seed" "$d/F$i.TXT"
        i=$((i + 1))
    done
    rm "$dir/.seed"
}

floppy=$cache/full-1440k.img
if [ ! -f "$floppy" ]; then
    echo "making $floppy ..."
    mkfs.fat -C "$floppy" 1440 >/dev/null
    make_tree "$cache/tree-floppy" 400 40 3500
    # Copied until the diskette is full: mcopy says so for the files that no longer fit.
    mcopy -s -i "$floppy" "$cache/tree-floppy"/* :: >/dev/null 2>&1 || true
    rm -rf "$cache/tree-floppy"
fi

big=$cache/fat16-2g-20000.img
if [ ! -f "$big" ]; then
    echo "making $big (a few minutes) ..."
    rm -f "$big"
    truncate -s 2G "$big"
    mkfs.fat -F 16 "$big" >/dev/null
    make_tree "$cache/tree-big" 20000 200 700
    mcopy -s -i "$big" "$cache/tree-big"/* ::
    rm -rf "$cache/tree-big"
fi

now() { date +%s.%N; }
# min and median of the times (seconds, one a line) on standard input, in milliseconds.
stats() { sort -n | awk '{ t[NR] = $1 * 1000 } END { printf "min %.2f ms  median %.2f ms  (%d runs)", t[1], t[int((NR + 1) / 2)], NR }'; }
timed() {
    i=0
    while [ "$i" -lt "$runs" ]; do
        t0=$(now)
        "$@" >/dev/null 2>&1
        t1=$(now)
        awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
        i=$((i + 1))
    done
}

keys=$cache/f2.keys
printf 'A<Enter>x<F2><Esc><Esc>y' >"$keys"
for img in "$floppy" "$big"; do
    echo "== $(basename "$img"): $(fls -r -f fat "$img" | grep -c '[rd]/[rd] [0-9]*:') files and directories (fls)"
    "$bench" "$img" "$runs"
    printf 'fls -r -f fat:                 %s\n' "$(timed fls -r -f fat "$img" | stats)"
    printf 'korvald, start to F2 and exit: %s\n' "$(timed "$build/korvald" --read-only --keys "$keys" "$img" | stats)"
done
