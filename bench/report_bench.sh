#!/usr/bin/env bash
# korvald report over 1,000 diskette images with xargs -P (one process per image, and 100
# images per process), beside fsck.fat -n over the same images (one per process, as it takes
# them): the wall time of each, over several interleaved rounds after a warm-up (minimum and
# median). The images are made once under build/report-bench-images (ten 1.44 MB FAT12
# diskettes filled by mcopy, with files deleted by mdel, each copied sparse 100 times) and
# kept for the next run.
# Usage: bench/report_bench.sh [path/to/korvald] [runs]
set -euo pipefail
korvald=${1:-build/korvald}
runs=${2:-5}
for tool in mkfs.fat fsck.fat mcopy mdel mmd xargs awk; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, findutils)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }
jobs=$(nproc)
images=$(dirname "$korvald")/report-bench-images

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

now() { date +%s%N; }
measure() {  # runs the command line once; prints its nanoseconds
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>&1 || true
    t1=$(now)
    echo $((t1 - t0))
}
stats() {  # reads nanosecond lines; prints the minimum and the median
    sort -n | awk '{ t[NR] = $1 } END { m = int((NR + 1) / 2); printf "%9.1f ms min %9.1f ms median\n", t[1] / 1e6, t[m] / 1e6 }'
}
over_images() {  # per process, then the command line: xargs over every image
    local per=$1
    shift
    find "$images" -name 'disk*.img' -print0 | xargs -0 -n "$per" -P "$jobs" "$@"
}

count=$(find "$images" -name 'disk*.img' | wc -l)
# The timings ignore statuses, so first make sure both tools take these images as sound.
"$korvald" report "$images/disk000.img" >/dev/null || { echo "korvald report fails on disk000.img"; exit 1; }
fsck.fat -n "$images/disk000.img" >/dev/null || { echo "fsck.fat -n fails on disk000.img"; exit 1; }

# One round untimed to warm the page cache, then the three command lines in turn in every
# round, so that a change in the machine's load falls on all of them alike.
over_images 100 "$korvald" report >/dev/null 2>&1 || true
over_images 1 fsck.fat -n >/dev/null 2>&1 || true
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for _ in $(seq "$runs"); do
    echo "one $(measure over_images 1 "$korvald" report)" >>"$results"
    echo "hundred $(measure over_images 100 "$korvald" report)" >>"$results"
    echo "fsck $(measure over_images 1 fsck.fat -n)" >>"$results"
done
of() { awk -v k="$1" '$1 == k { print $2 }' "$results" | stats; }
echo "$count diskette images (1.44 MB FAT12), xargs -P$jobs, $runs rounds"
printf 'korvald report, 1 image a process:    '; of one
printf 'korvald report, 100 images a process: '; of hundred
printf 'fsck.fat -n, 1 image a process:       '; of fsck
