#!/usr/bin/env bash
# Times a whole-program text search for a text that is not on the volume, driven by a key
# script (korvald --keys SCRIPT --dump /dev/null IMAGE), over bench/run.sh's 32 MiB and
# 2 GiB sparse FAT16 text volumes (made once and kept in build/bench-images), beside
# rg -c -F -a -i, grep -c -F -a -i and cat on the same image files. The commands run in
# rounds, each round running every command once, after warm-up rounds, so that a change in
# the machine's load falls on all of them alike, and several builds of the program can be
# set side by side; each command's minimum and median are printed through bench/lib.sh's
# table with the first program's ratios to the others. (bench/run.sh's search times one
# build against the same peers with hyperfine.)
# Usage: bench/search_bench.sh [KORVALD ...]   (default build/korvald; several programs,
# e.g. two builds, are timed side by side). RUNS=N rounds on the 32 MiB image (default 30),
# RUNS_BIG=N on the 2 GiB one (default 10: grep alone takes seconds a run there).
set -eu
. "$(dirname "$0")/lib.sh"
[ $# -gt 0 ] || set -- build/korvald
runs=${RUNS:-30}
runs_big=${RUNS_BIG:-10}
for tool in mkfs.fat mcopy rg grep base64 truncate awk sort; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "needs $tool (dosfstools, mtools, ripgrep, grep, coreutils)"; exit 1; }
done
for korvald in "$@"; do
    [ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }
done

work=$(mktemp -d /tmp/korvald-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
text=KORVALD-NOT-HERE

# The 32 MiB and the 2 GiB text volume, made once in build/bench-images (bench/lib.sh):
# the same images bench/run.sh searches.
cache=$(dirname "$0")/../build/bench-images
mkdir -p "$cache"
small=$(bench_text_volume "$cache" 32M)
big=$(bench_text_volume "$cache" 2G)

# Drive letter, the report's key, bar Left twice to SEARCH TEXT, the text, the not-found
# key, then Esc and y to end. Without the last three keys the script runs out at the
# not-found message (status 3), which the dump then shows.
printf 'A<Enter>x<Left><Left><Enter>%s<Enter>x<Esc>y' "$text" >"$work/keys"
printf 'A<Enter>x<Left><Left><Enter>%s<Enter>' "$text" >"$work/keys-to-end"

# measure IMAGE LABEL ROUNDS: the table for one image.
measure() {
    local img=$1 label=$2 rounds=$3
    local names=() commands=()
    for korvald in "${programs[@]}"; do
        # The search must really run to the end of the volume.
        local status=0
        "$korvald" --keys "$work/keys-to-end" --dump "$work/screen" "$img" >/dev/null 2>&1 || status=$?
        [ "$status" = 3 ] && grep -q "$text not found" "$work/screen" ||
            { echo "$korvald did not end its search on $label (status $status):"; cat "$work/screen"; exit 1; }
        names+=("$korvald")
        commands+=("$korvald --keys $work/keys --dump /dev/null $img")
    done
    names+=(rg grep cat)
    commands+=("rg -c -F -a -i $text $img" "grep -c -F -a -i $text $img" "cat $img")

    local round i t0 t1
    for ((round = -2; round < rounds; ++round)); do  # two rounds of warm-up
        for ((i = 0; i < ${#commands[@]}; ++i)); do
            t0=${EPOCHREALTIME/./}
            ${commands[i]} >/dev/null 2>&1 || true  # grep and rg end with status 1: not found
            t1=${EPOCHREALTIME/./}
            [ "$round" -ge 0 ] && echo "$i $((t1 - t0))"
        done
    done >"$work/times"

    # Each command's minimum and median (seconds), as rows of the benchmarks' table: the
    # first program, then each other command with the first program's ratio to it.
    sort -k1,1n -k2,2n "$work/times" | awk '
        { n = ++count[$1]; us[$1, n] = $2 }
        END {
            for (i = 0; i in count; ++i) {
                m = count[i]
                med = m % 2 ? us[i, (m + 1) / 2] : (us[i, m / 2] + us[i, m / 2 + 1]) / 2
                print i, us[i, 1] / 1e6, med / 1e6
            }
        }' | while read -r i min med; do
        if [ "$i" -eq 0 ]; then
            min0=$min med0=$med
            bench_row "$label" "${names[i]}" s "$min" "$med"
            continue
        fi
        goal=""
        [ "${names[i]}" = rg ] && goal=1.0
        [ "${names[i]}" = cat ] && goal=1.5
        bench_row "$label" "${names[i]}" s "$min" "$med" "$(bench_ratio "$min0" "$min")" \
            "$(bench_ratio "$med0" "$med")" "$goal"
    done
}

programs=("$@")
bench_begin
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure "$small" "search 32 MiB, rounds" "$runs"
measure "$big" "search 2 GiB, rounds" "$runs_big"
