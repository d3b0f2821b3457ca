#!/usr/bin/env bash
# Times a whole-program text search for a text that is not on the volume, driven by a key
# script (korvald --keys SCRIPT --dump /dev/null IMAGE), over a 32 MiB FAT16 image and a
# 2 GiB sparse FAT16 image (mkfs.fat on truncate -s files, filled with text files by mcopy),
# beside rg -c -F -a -i, grep -c -F -a -i and cat on the same image files. The commands run
# in rounds, each round running every command once, after warm-up rounds, so that a change
# in the machine's load falls on all of them alike; each command's minimum and median are
# printed with their ratios to rg's and to cat's.
# Usage: bench/search_bench.sh [KORVALD ...]   (default build/korvald; several programs,
# e.g. two builds, are timed side by side). RUNS=N rounds on the 32 MiB image (default 30),
# RUNS_BIG=N on the 2 GiB one (default 10: grep alone takes seconds a run there).
set -eu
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

# Random base64 text: a letter of either case every few bytes, so that the case-insensitive
# scan meets the pattern's first and last letters all the time and never the whole pattern.
base64 -w 76 /dev/urandom | head -c 30000000 >"$work/filler.txt"

# small.img: 32 MiB, one 30 MB text file. big.img: 2 GiB, sparse, eight of them.
truncate -s 32M "$work/small.img"
mkfs.fat -F 16 "$work/small.img" >/dev/null
mcopy -i "$work/small.img" "$work/filler.txt" ::FILLER.TXT
truncate -s 2G "$work/big.img"
mkfs.fat -F 16 "$work/big.img" >/dev/null
for n in 1 2 3 4 5 6 7 8; do mcopy -i "$work/big.img" "$work/filler.txt" "::FILLER$n.TXT"; done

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

    echo "$label, $rounds rounds (ms):"
    sort -k1,1n -k2,2n "$work/times" | awk -v names="${names[*]}" '
        { n = ++count[$1]; us[$1, n] = $2 }
        END {
            k = split(names, name, " ")
            for (i = 0; i < k; ++i) {
                min[i] = us[i, 1] / 1000
                m = count[i]
                med[i] = (m % 2 ? us[i, (m + 1) / 2] : (us[i, m / 2] + us[i, m / 2 + 1]) / 2) / 1000
            }
            rg = k - 3; cat = k - 1
            width = 8
            for (i = 1; i <= k; ++i) if (length(name[i]) > width) width = length(name[i])
            printf "  %-" width "s %9s %9s   %-11s   %-11s\n", "", "min", "median", "/rg min med", "/cat min med"
            for (i = 0; i < k; ++i)
                printf "  %-" width "s %9.2f %9.2f   %5.2f %5.2f   %5.2f %5.2f\n", name[i + 1], min[i], med[i],
                    min[i] / min[rg], med[i] / med[rg], min[i] / min[cat], med[i] / med[cat]
        }'
}

programs=("$@")
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
measure "$work/small.img" "32 MiB FAT16 image" "$runs"
measure "$work/big.img" "2 GiB sparse FAT16 image" "$runs_big"
