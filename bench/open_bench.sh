#!/usr/bin/env bash
# Opening a 2 GiB sparse FAT16 image and showing its first menu (drive letter, the system-area
# report, the menu, then the exit question), beside fsstat on the same image: the time of each
# and the bytes each reads, over several runs (minimum and median). The bytes are the
# process's rchar from /proc (every byte its reads returned, the key script's included), and
# for korvald also the bytes its pread64 calls took from the image (strace), which should be
# the boot sector and one FAT: nothing of the 2 GiB data area.
# Usage: bench/open_bench.sh [path/to/korvald] [runs]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
korvald=${1:-build/korvald}
runs=${2:-7}
for tool in mkfs.fat fsstat strace truncate awk; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, sleuthkit, strace, coreutils)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }

work=$(mktemp -d /tmp/korvald-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
img=$work/fat16-2g.img
truncate -s 2G "$img"
mkfs.fat -F 16 -n BENCH "$img" >/dev/null
printf 'a<Enter>x<Esc>y' >"$work/keys"

# rchar of the shell process pid now: its own reads plus those of every child it has waited
# for (the measuring shell is a pipeline's subshell: its pid is $BASHPID, not $$).
rchar() { awk '/^rchar:/ { print $2 }' "/proc/$1/io"; }
now() { date +%s%N; }

# Runs the command line once; prints "nanoseconds bytes-read".
measure() {
    local me=$BASHPID r0 t0 t1 r1
    r0=$(rchar "$me"); t0=$(now)
    "$@" >/dev/null 2>&1 || true
    t1=$(now); r1=$(rchar "$me")
    echo "$((t1 - t0)) $((r1 - r0))"
}

# The overhead of measuring itself (the rchar readings and a child that does nothing).
overhead=$(measure true | awk '{ print $2 }')

# Reads "ns bytes" lines; prints "time-min time-median bytes-min bytes-median" (seconds).
stats() {
    awk -v over="$overhead" '
        function sort(a, n,    i, j, v) {
            for (i = 2; i <= n; i++) { v = a[i]; for (j = i - 1; j >= 1 && a[j] > v; j--) a[j + 1] = a[j]; a[j + 1] = v }
        }
        { t[NR] = $1; b[NR] = $2 - over }
        END { sort(t, NR); sort(b, NR); m = int((NR + 1) / 2); print t[1] / 1e9, t[m] / 1e9, b[1], b[m] }'
}

group="open 2 GiB"
read -r kt kt_med kb kb_med < <(for _ in $(seq "$runs"); do measure "$korvald" --keys "$work/keys" "$img"; done | stats)
read -r ft ft_med fb fb_med < <(for _ in $(seq "$runs"); do measure fsstat "$img"; done | stats)
bench_row "$group" "korvald, to the first menu and out" s "$kt" "$kt_med"
bench_row "$group" "fsstat" s "$ft" "$ft_med" "$(bench_ratio "$kt" "$ft")" "$(bench_ratio "$kt_med" "$ft_med")"
bench_row "$group" "korvald, bytes read (rchar)" B "$kb" "$kb_med"
bench_row "$group" "fsstat, bytes read (rchar)" B "$fb" "$fb_med" "$(bench_ratio "$kb" "$fb")" "$(bench_ratio "$kb_med" "$fb_med")"

# The image bytes korvald's reads took, call by call: the pread64 calls on the descriptors
# the image was opened on (and their duplicates); the loader's own reads are not the image's.
strace -f -e trace=openat,fcntl,pread64 -o "$work/trace" "$korvald" --keys "$work/keys" "$img" >/dev/null 2>&1 || true
awk -v img="$img" '
    { line = $0; sub(/^[0-9]+ +/, "", line) }
    line ~ /^openat\(/ && index(line, "\"" img "\"") { n = $NF; if (n ~ /^[0-9]+$/) fd[n] = 1 }
    line ~ /^fcntl\(/ { split(line, a, /[(,]/); if ((a[2] + 0) in fd && $NF ~ /^[0-9]+$/) fd[$NF] = 1 }
    line ~ /^pread64\(/ { split(line, a, /[(,]/); if ((a[2] + 0) in fd && $NF ~ /^[0-9]+$/) { bytes += $NF; calls++ } }
    END { print calls + 0, bytes + 0 }
' "$work/trace" | { read -r calls bytes
    bench_row "$group" "korvald pread64 from the image, $calls calls" B "$bytes" ""; }
