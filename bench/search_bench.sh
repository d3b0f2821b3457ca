#!/bin/sh
# Times a whole-program text search, driven by a key script, across a 65,535-sector FAT16
# image for a text that is not on it, beside grep -c -F -a -i on the same image file.
# Prints both times and their ratio. Usage: bench/search_bench.sh [path/to/korvald]
set -eu
korvald=${1:-build/korvald}
for tool in mkfs.fat mcopy grep base64 dd; do
    command -v "$tool" >/dev/null 2>&1 || { echo "needs $tool (dosfstools, mtools, coreutils)"; exit 1; }
done
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }

work=$(mktemp -d /tmp/korvald-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
img=$work/fat16.img
text=KORVALD-NOT-HERE

# The image: 65,535 sectors of FAT16 (media F8h), its data area filled with text files.
dd if=/dev/zero of="$img" bs=512 count=65535 status=none
mkfs.fat -F 16 "$img" >/dev/null
printf '\377\377' | dd of="$img" bs=1 seek=19 conv=notrunc status=none  # total sectors 65535
base64 -w 76 /dev/urandom | head -c 30000000 >"$work/filler.txt"
mcopy -i "$img" "$work/filler.txt" ::FILLER.TXT

# Drive letter, the report's key, bar Left twice to SEARCH TEXT, the text, the not-found
# key, then Esc and y to end.
printf 'A<Enter>x<Left><Left><Enter>%s<Enter>x<Esc>y' "$text" >"$work/keys"

now() { date +%s.%N; }
t0=$(now)
"$korvald" --keys "$work/keys" --dump "$work/screen" "$img" || { echo "korvald ended with status $?"; exit 1; }
t1=$(now)
grep -c -F -a -i "$text" "$img" >/dev/null || true
t2=$(now)

awk -v t0="$t0" -v t1="$t1" -v t2="$t2" 'BEGIN {
    k = t1 - t0; g = t2 - t1
    printf "korvald text search, 65535 sectors: %.3f s\n", k
    printf "grep -c -F -a -i, same image:       %.3f s\n", g
    printf "ratio korvald / grep:               %.1f\n", (g > 0 ? k / g : 0)
}'
