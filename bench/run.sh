#!/usr/bin/env bash
# Every benchmark in one table: the program and its peer tools timed side by side with
# hyperfine (warm-up runs, then several timed runs: minimum, median, and the program's ratio
# to each peer), the terminal bytes beside their floor, and the program's peak memory, with
# the goals each ratio is held to and whether it holds. Builds the program in ./build and
# keeps the images it makes in build/bench-images, so a second run starts at once.
# A figure to read, never a test: nothing passes or fails on time.
#
# Usage: bench/run.sh [BENCH ...]   (default: all of them, in this order)
#   search report startup terminal memory open journal owner_map archive batch fat32
# BENCH_RUNS (default 10) timed runs a command, BENCH_WARMUP (default 2) warm-up runs;
# the 2 GiB searches take BENCH_SLOW_RUNS (default 3) after one warm-up, and so do the
# journal, batch and FAT32 benches; BENCH_JOBS (default 4) build jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. bench/lib.sh

build=$root/build
cache=$build/bench-images
# The program is timed as its package installs it, stripped of the debugging sections, as
# the peer tools are (a start of the RelWithDebInfo build with them takes some 60 us longer).
korvald=$cache/korvald
BENCH_SLOW_RUNS=${BENCH_SLOW_RUNS:-3}
BENCH_JOBS=${BENCH_JOBS:-4}
export MTOOLS_SKIP_CHECK=1 BENCH_RUNS BENCH_WARMUP BENCH_JOBS LC_ALL=C.UTF-8
absent=KORVALD-NOT-HERE

for tool in hyperfine jq cmake mkfs.fat mcopy fls fsck.fat rg grep python3 /usr/bin/time; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "needs $tool (hyperfine jq cmake dosfstools mtools sleuthkit ripgrep python3 time)"; exit 1; }
done

# ---- the build and the images ----

build_program() {
    [ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" -j "$BENCH_JOBS" --target korvald korvald_core >/dev/null
    mkdir -p "$cache"
    if command -v strip >/dev/null 2>&1; then strip -o "$korvald" "$build/korvald"; else cp "$build/korvald" "$korvald"; fi
}

make_images() {
    mkdir -p "$cache"
    # The text volumes for the search (bench/search_bench.sh takes the same two), a full
    # diskette and 2 GiB of 20,000 files (the owner map bench takes these two): bench/lib.sh.
    small=$(bench_text_volume "$cache" 32M)
    sparse=$(bench_text_volume "$cache" 2G)
    floppy=$(bench_full_floppy "$cache")
    many=$(bench_many_files "$cache")
}

# Key scripts. The drive letter, Enter, a key past the system-area report, then:
keys=$cache/keys
write_keys() {
    mkdir -p "$keys"
    # SEARCH TEXT (the bar Left twice from BOOT SECTOR), the text, the not-found key; Esc y.
    printf 'A<Enter>x<Left><Left><Enter>%s<Enter>x<Esc>y' "$absent" >"$keys/search"
    # The same up to the not-found message, where the script runs out (status 3).
    printf 'A<Enter>x<Left><Left><Enter>%s<Enter>' "$absent" >"$keys/search-to-end"
    # DISK REPORT (the bar Down from BOOT SECTOR); a key past its system-area report, Enter
    # at the walk's first page prompt (the walk then runs on without stopping), a key after
    # the walk and one after the table; Esc y.
    printf 'A<Enter>x<Down><Enter>x<Enter>xx<Esc>y' >"$keys/report"
    # The same up to the table after the walk, where the script runs out.
    printf 'A<Enter>x<Down><Enter>x<Enter>x' >"$keys/report-to-end"
    # Esc at the drive prompt after the title.
    printf '<Esc>' >"$keys/startup"
    # The first menu and out.
    printf 'A<Enter>x<Esc>y' >"$keys/open"
}

run_korvald() {  # KEYS IMAGE...: the program's command line, as hyperfine runs it
    echo "$korvald --keys $keys/$1 --dump /dev/null ${*:2}"
}

# KEYS TEXT IMAGE: the key script KEYS really takes the work to its end (bench/lib.sh).
reaches() { bench_reaches "$2" "$korvald" "$keys/$1" "$3"; }

# ---- the benches ----

bench_search() {
    local img warmup=$BENCH_WARMUP
    for img in "$small" "$sparse"; do
        local label runs=$BENCH_RUNS
        [ "$img" = "$sparse" ] && label="search 2 GiB" runs=$BENCH_SLOW_RUNS || label="search 32 MiB"
        [ "$img" = "$sparse" ] && BENCH_WARMUP=1
        bench_check $(run_korvald search "$img") || continue
        reaches search-to-end "$absent not found" "$img" || continue
        bench_add "korvald SEARCH TEXT (absent)" $(run_korvald search "$img")
        bench_add "rg -c -F -a -i" rg -c -F -a -i "$absent" "$img"
        bench_goal 1.0
        bench_add "grep -c -F -a -i" grep -c -F -a -i "$absent" "$img"
        bench_add "cat" cat "$img"
        bench_goal 1.5
        bench_time "$label" "$runs"
    done
    BENCH_WARMUP=$warmup
}

bench_report() {
    local img label
    for img in "$floppy" "$many"; do
        [ "$img" = "$floppy" ] && label="DISK REPORT 1.44 MB" || label="DISK REPORT 2 GiB 20k"
        bench_check $(run_korvald report "$img") || continue
        reaches report-to-end "No of Files Allocated Disk Space" "$img" || continue
        bench_add "korvald DISK REPORT" $(run_korvald report "$img")
        bench_add "fls -r -f fat" fls -r -f fat "$img"
        bench_add "fsck.fat -n -v" fsck.fat -n -v "$img"
        bench_goal 0.5
        bench_time "$label"
    done
}

bench_startup() {
    bench_check $(run_korvald startup) || return 0
    bench_add "korvald to the drive prompt, Esc" $(run_korvald startup)
    bench_add "/bin/true" /bin/true
    bench_goal 2.5
    bench_time "start-up" $((BENCH_RUNS * 5))
    bench_check $(run_korvald startup "$many") || return 0
    bench_add "korvald, 2 GiB 20k image, Esc" $(run_korvald startup "$many")
    bench_add "/bin/true" /bin/true
    bench_goal 2.5
    bench_time "start-up 2 GiB" $((BENCH_RUNS * 5))
}

# Terminal bytes from bench/select_bar.py (bytes sent, and the floor of what had to be sent),
# a key's worth: a bar move and a sector page.
bench_terminal() {
    local out
    out=$(BENCH_TERM=xterm-256color python3 bench/select_bar.py "$korvald")
    echo "$out" | awk '
        /^select bar move|^sector page|^title animation/ {
            n = split($0, f, / +/); ratio = f[n - 1]; floor = f[n - 2]; bytes = f[n - 3]; keys = f[n - 6]
            name = substr($0, 1, 30); sub(/ +$/, "", name)
            print name "\t" keys "\t" bytes "\t" floor "\t" ratio
        }' | while IFS=$'\t' read -r name k bytes floor _; do
        local per=$((bytes / k)) fper=$((floor / k)) what=$name
        [ "$k" -gt 1 ] && what="$name, a key of $k"
        bench_row "terminal xterm-256color" "korvald: $what" B "$per" ""
        bench_row "terminal xterm-256color" "floor" B "$fper" "" \
            "$(bench_ratio "$bytes" "$floor")" \
            "$(bench_ratio "$bytes" "$floor")" 1.15
    done
}

# Peak resident memory (maximum RSS, /usr/bin/time) over the 2 GiB volumes, against the
# 8 MiB the program is held to.
bench_memory() {
    local what label keys_name img min med i
    for what in "open:open:$many" "DISK REPORT:report:$many" "SEARCH TEXT:search:$sparse"; do
        IFS=: read -r label keys_name img <<<"$what"
        read -r min med < <(for i in 1 2 3; do
            /usr/bin/time -f '%M' -o "$cache/rss" $(run_korvald "$keys_name" "$img") >/dev/null 2>&1 || true
            cat "$cache/rss"
        done | bench_stats)
        bench_row "peak memory 2 GiB" "korvald $label, $(basename "$img")" KiB "$min" "$med"
        bench_row "peak memory 2 GiB" "the 8 MiB goal" KiB 8192 "" \
            "$(bench_ratio "$min" 8192)" "$(bench_ratio "$med" 8192)" 1.0
    done
}

# The benches with logic of their own, each a script in bench/ that the harness runs with the
# program (or the build directory) and a number of runs. To add one: write bench/NAME.sh
# taking "KORVALD [RUNS]", source bench/lib.sh in it and print through bench_add, bench_goal
# and bench_time (hyperfine, side by side) or bench_row (figures measured another way);
# then add a line "bench_NAME() { bench_script NAME NAME.sh "$korvald" "$BENCH_RUNS"; }"
# below and NAME to all_benches. Its rows then join the table, the goal
# summary and results.md (BENCH_RESULTS and BENCH_HEADER_DONE are exported to it); lines
# it prints of its own show as they are. A script not on this branch yet is named and
# skipped.
bench_script() {  # NAME SCRIPT ARGS...
    local status=0
    if [ -f "bench/$2" ]; then
        bash "bench/$2" "${@:3}" || status=$?
        [ "$status" -eq 0 ] || echo "($1: bench/$2 ended with status $status; the other benches go on)"
    else
        echo "($1: bench/$2 is not on this branch yet)"
    fi
}
bench_open() { bench_script open open_bench.sh "$korvald" "$BENCH_RUNS"; }
bench_journal() { bench_script journal journal_bench.sh "$korvald" "$BENCH_SLOW_RUNS"; }
bench_owner_map() { bench_script owner_map owner_map_bench.sh "$build" "$BENCH_RUNS"; }
# Archival diskette images (ImageDisk, TeleDisk) beside dsktrans.
bench_archive() { bench_script archive archive_bench.sh "$korvald" "$BENCH_RUNS"; }
# The batch report over 1,000 diskette images beside fsck.fat -n, BENCH_JOBS at a time.
bench_batch() { bench_script batch report_bench.sh "$korvald" "$BENCH_SLOW_RUNS"; }
# A 32 GiB FAT32 volume of 50,000 files beside fls -r and fsstat.
bench_fat32() { bench_script fat32 fat32_bench.sh "$korvald" "$BENCH_SLOW_RUNS"; }

# ---- the run ----

benches=("$@")
all_benches=(search report startup terminal memory open journal owner_map archive batch fat32)
[ ${#benches[@]} -gt 0 ] || benches=("${all_benches[@]}")
for b in "${benches[@]}"; do
    [[ " ${all_benches[*]} " == *" $b "* ]] || { echo "no bench '$b': the benches are ${all_benches[*]}"; exit 2; }
done
build_program
make_images
write_keys

BENCH_RESULTS=$cache/results.tsv
: >"$BENCH_RESULTS"
export BENCH_RESULTS
# The load average says how much else ran beside the benches (other builds, other runs).
load() { cut -d' ' -f1-3 /proc/loadavg; }
when=$(date -u '+%Y-%m-%d %H:%M UTC')
load_start=$(load)
echo "korvald benchmarks, $when, $(nproc) cores, $(uname -m), load average $load_start;" \
    "$BENCH_RUNS runs after $BENCH_WARMUP warm-up (2 GiB searches: $BENCH_SLOW_RUNS after 1)"
echo "x = the program's figure over the row's; the goal is held to the ratio of minima"
echo
bench_begin
export BENCH_HEADER_DONE
for b in "${benches[@]}"; do
    "bench_$b"
done
load_end=$(load)

echo
echo "load average at the end: $load_end"
holds=$(awk -F'\t' '$9 == "holds"' "$BENCH_RESULTS" | wc -l)
fails=$(awk -F'\t' '$9 == "FAILS"' "$BENCH_RESULTS" | wc -l)
echo "goals: $holds hold, $fails fail"
awk -F'\t' '$9 == "FAILS" { printf "  fails: %s, %s (%.2fx, goal <= %sx)\n", $1, $2, $6, $8 }' "$BENCH_RESULTS"

# The same figures as a Markdown table (for the README): a row per peer, beside the program;
# a program figure with no peer after it stands alone.
awk -F'\t' -v when="$when" -v cores="$(nproc)" -v load="$load_start, at the end $load_end" '
    function f(v, u) {
        if (v == "") return "-"
        if (u == "s") return (v < 1) ? sprintf("%.2f ms", v * 1000) : sprintf("%.3f s", v)
        return sprintf("%d %s", v, u)
    }
    function x(r) { return sprintf((r < 0.1) ? "%.2gx" : "%.2fx", r) }
    function alone() { if (prog != "" && !peers) printf "| %s | %s | %s | | | | |\n", group, prog, figures }
    BEGIN {
        print "Measured " when " on " cores " cores, load average " load " (min / median; x is the ratio of minima):\n"
        print "| bench | korvald | min / median | peer | min / median | x | goal |"
        print "|---|---|---|---|---|---|---|"
    }
    $6 == "" { alone(); group = $1; prog = $2; figures = f($4, $3) " / " f($5, $3); peers = 0; next }
    { printf "| %s | %s | %s | %s | %s / %s | %s | %s |\n", $1, prog, figures, $2, f($4, $3), f($5, $3), x($6),
          ($8 == "" ? "" : "<= " $8 "x " $9); peers++ }
    END { alone() }
' "$BENCH_RESULTS" >"$cache/results.md"
echo "(as a Markdown table: $cache/results.md)"
