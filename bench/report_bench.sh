#!/usr/bin/env bash
# korvald report over 1,000 diskette images with xargs -P (100 images per process, and one
# process per image), beside fsck.fat -n over the same images (one per process, as it takes
# them): the wall time of each, timed side by side with hyperfine after warm-up runs
# (bench/lib.sh: minimum, median, and the ratio of the 100-a-process run to each). The
# images are made once under BUILD/bench-images/diskettes-1000 (ten 1.44 MB FAT12 diskettes
# filled by mcopy, with files deleted by mdel, each copied sparse 100 times) and kept.
# Usage: bench/report_bench.sh [path/to/korvald] [RUNS]; BENCH_JOBS (default 4) processes
# at a time, for both tools alike.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
korvald=${1:-build/korvald}
runs=${2:-5}
for tool in mkfs.fat fsck.fat mcopy mdel mmd xargs hyperfine jq; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, findutils, hyperfine, jq)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }
jobs=${BENCH_JOBS:-4}
images=$(dirname "$korvald")/bench-images/diskettes-1000

if [ ! -f "$images/done" ]; then
    rm -rf "$images"
    mkdir -p "$images"
    export MTOOLS_SKIP_CHECK=1
    for t in $(seq 0 9); do
        base=$images/template$t.img
        mkfs.fat -C -F 12 "$base" 1440 >/dev/null
        mmd -i "$base" ::/DOCS "::/DOCS/Old letters"
        for f in $(seq 1 $((5 + t))); do
            head -c $((f * 700 + t * 33)) /dev/urandom >"$images/file"
            mcopy -i "$base" "$images/file" "::/DOCS/Old letters/Letter number $f.txt"
            mcopy -i "$base" "$images/file" "::/FILE$f.BIN"
        done
        mdel -i "$base" ::/FILE1.BIN "::/DOCS/Old letters/Letter number 2.txt"
        for k in $(seq -w 0 99); do cp --sparse=always "$base" "$images/disk$t$k.img"; done
        rm "$base"
    done
    rm -f "$images/file"
    touch "$images/done"
fi

# Every image's name in one list, for xargs -a: the commands then run without a shell.
list=$images/list
find "$images" -name 'disk*.img' -print0 | sort -z >"$list"
count=$(tr -cd '\0' <"$list" | wc -c)
over_images() { echo "xargs -0 -a $list -n $1 -P $jobs ${*:2}"; }

# The timings ignore statuses, so first make sure both tools take these images as sound.
bench_check $(over_images 100 "$korvald" report) || exit 1
fsck.fat -n "$images/disk000.img" >/dev/null || { echo "fsck.fat -n fails on disk000.img"; exit 1; }

group="report, $count diskettes"
bench_add "korvald report, 100 images a process" $(over_images 100 "$korvald" report)
bench_add "korvald report, 1 image a process" $(over_images 1 "$korvald" report)
bench_add "fsck.fat -n, 1 image a process" $(over_images 1 fsck.fat -n)
bench_time "$group" "$runs"
