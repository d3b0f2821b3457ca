#!/usr/bin/env bash
# Times the owner map's build on a full 1.44 MB diskette and on a 2 GiB FAT16 image of about
# 20,000 files (mkfs.fat, then mcopy of a tree of small files), beside fls -r on the same
# image, each several times in the same run: minimum and median. Also the whole program
# opening the cluster map (F2) from a key script. The images are made once and kept in
# BUILD/bench-images. Usage: bench/owner_map_bench.sh [BUILD] [RUNS]
set -eu
. "$(dirname "$0")/lib.sh"
build=${1:-build}
runs=${2:-9}
for tool in mkfs.fat mcopy fls cmake python3; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, sleuthkit, cmake, python3)"; exit 1; }
done
[ -f "$build/CMakeCache.txt" ] && [ -x "$build/korvald" ] || { echo "no build in $build: run make first"; exit 1; }
cache=$build/bench-images
mkdir -p "$cache"
export MTOOLS_SKIP_CHECK=1

# The bench program, against the program's own library (a target of the build).
cmake --build "$build" -j "${BENCH_JOBS:-4}" --target korvald_owner_map_bench >/dev/null
bench=$build/korvald_owner_map_bench

# The full diskette and the 2 GiB volume of 20,000 files, made once (bench/lib.sh).
floppy=$(bench_full_floppy "$cache")
big=$(bench_many_files "$cache")

# For each image: the map's build inside the program's library (the bench program above),
# then fls -r and the whole program to F2 and out, timed side by side (bench/lib.sh), each
# with the build's ratio to it.
keys=$cache/f2.keys
printf 'A<Enter>x<F2><Esc><Esc>y' >"$keys"
for img in "$floppy" "$big"; do
    group="owner map $(basename "$img" .img)"
    "$bench" "$img" "$runs" >"$cache/owner_map.out"
    IFS='	' read -r what min0 med0 <"$cache/owner_map.out"
    bench_row "$group" "$what ($(fls -r -f fat "$img" | grep -c '[rd]/[rd] [0-9]*:') entries)" s "$min0" "$med0"
    sed -n 's/^  /  /p' "$cache/owner_map.out"
    bench_check "$build/korvald" --read-only --keys "$keys" --dump /dev/null "$img" || continue
    bench_add "fls -r -f fat" fls -r -f fat "$img"
    bench_add "korvald, start to F2 and exit" "$build/korvald" --read-only --keys "$keys" --dump /dev/null "$img"
    BENCH_REF="$min0 $med0" bench_time "$group" "$runs"
done
