# The one table every benchmark prints through (sourced by bench/run.sh and by each bench
# script): a row per command with its minimum and median, and beside each peer the ratio of
# the program's figure to the peer's, with the goal when there is one. Timings come from
# hyperfine (warm-up runs first, then several timed runs, each command's output to
# /dev/null). A figure to read, never a test.
#
# Rows also go, tab-separated, to $BENCH_RESULTS when it is set (run.sh collects them there
# for its goal summary). At the end, the images more than one bench uses, each made once.

BENCH_RUNS=${BENCH_RUNS:-10}
BENCH_WARMUP=${BENCH_WARMUP:-2}

# The table's heading, once per run (run.sh exports BENCH_HEADER_DONE after printing it).
bench_begin() {
    if [ -z "${BENCH_HEADER_DONE:-}" ]; then
        printf '%-24s %-50s %11s %11s %8s %8s %7s %s\n' \
            "bench" "command" "min" "median" "x (min)" "x (med)" "goal" ""
        BENCH_HEADER_DONE=1
    fi
}

# A figure in its unit, for the table: seconds as ms or s, bytes, KiB.
bench_format() {  # VALUE UNIT
    awk -v v="$1" -v u="$2" 'BEGIN {
        if (v == "") { print "-"; exit }
        if (u == "s") { if (v < 1) printf "%.2f ms\n", v * 1000; else printf "%.3f s\n", v }
        else if (u == "B") printf "%d B\n", v
        else if (u == "KiB") printf "%d KiB\n", v
        else printf "%s %s\n", v, u
    }'
}

# One row. GROUP WHAT UNIT MIN MEDIAN [RATIO_MIN RATIO_MEDIAN [GOAL]]: the ratios are the
# program's figure over this row's (a peer's, or a floor's); GOAL is the largest ratio of
# minima the goal allows ("" for none), and the row then says whether it holds.
bench_row() {
    local group=$1 what=$2 unit=$3 min=$4 median=$5 rmin=${6:-} rmed=${7:-} goal=${8:-}
    local verdict="" rmin_s="" rmed_s="" goal_s=""
    bench_begin
    [ -n "$rmin" ] && rmin_s=$(bench_x "$rmin")
    [ -n "$rmed" ] && rmed_s=$(bench_x "$rmed")
    if [ -n "$goal" ]; then
        goal_s="<=${goal}x"
        verdict=$(awk -v r="$rmin" -v g="$goal" 'BEGIN { print (r <= g) ? "holds" : "FAILS" }')
    fi
    printf '%-24s %-50s %11s %11s %8s %8s %7s %s\n' "$group" "$what" \
        "$(bench_format "$min" "$unit")" "$(bench_format "$median" "$unit")" \
        "$rmin_s" "$rmed_s" "$goal_s" "$verdict"
    if [ -n "${BENCH_RESULTS:-}" ]; then
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$group" "$what" "$unit" "$min" "$median" \
            "$rmin" "$rmed" "$goal" "$verdict" >>"$BENCH_RESULTS"
    fi
}

# Times commands side by side with hyperfine. The first command added is the program, each
# later one a peer, compared with the first; a peer may carry a goal (largest ratio).
#   bench_add "korvald" build/korvald --keys K IMG ;  bench_add "rg -c" rg -c ... ;
#   bench_goal 1.0 ; bench_time "search 32 MiB" [RUNS]
# Commands are run without a shell (hyperfine -N): words without blanks inside them. A
# command's failure does not stop the timing (grep and rg end 1 on no match); check the
# program's own status beforehand with bench_check. With BENCH_REF="MIN MEDIAN" set (the
# program's figures measured some other way), every command is a peer compared with those.
BENCH_NAMES=()
BENCH_CMDS=()
BENCH_GOALS=()
bench_add() {
    local name=$1
    shift
    BENCH_NAMES+=("$name")
    BENCH_CMDS+=("$*")
    BENCH_GOALS+=("")
}
bench_goal() { BENCH_GOALS[${#BENCH_GOALS[@]} - 1]=$1; }

bench_time() {
    local group=$1 runs=${2:-$BENCH_RUNS} json i min med min0 med0
    json=$(mktemp "${TMPDIR:-/tmp}/korvald-bench-XXXXXX.json")
    if ! hyperfine -N -i --style none --warmup "$BENCH_WARMUP" --runs "$runs" \
        --export-json "$json" "${BENCH_CMDS[@]}" >/dev/null 2>"$json.err"; then
        echo "bench: hyperfine failed for $group:" >&2
        cat "$json.err" >&2
    fi
    [ -n "${BENCH_REF:-}" ] && read -r min0 med0 <<<"$BENCH_REF"
    for i in "${!BENCH_NAMES[@]}"; do
        min=$(jq -r ".results[$i].min" "$json")
        med=$(jq -r ".results[$i].median" "$json")
        if [ "$i" -eq 0 ] && [ -z "${BENCH_REF:-}" ]; then
            min0=$min med0=$med
            bench_row "$group" "${BENCH_NAMES[$i]}" s "$min" "$med"
        else
            bench_row "$group" "${BENCH_NAMES[$i]}" s "$min" "$med" \
                "$(bench_ratio "$min0" "$min")" \
                "$(bench_ratio "$med0" "$med")" "${BENCH_GOALS[$i]}"
        fi
    done
    rm -f "$json" "$json.err"
    BENCH_NAMES=()
    BENCH_CMDS=()
    BENCH_GOALS=()
}

# Runs the program once as it will be timed and stops the bench when it does not end with
# status 0 (a key script that no longer fits the screens would time something else).
bench_check() {
    local status=0
    "$@" >/dev/null 2>&1 </dev/null || status=$?
    if [ "$status" -ne 0 ]; then
        echo "bench: '$*' ended with status $status: its key script no longer fits" >&2
        return 1
    fi
}

# TEXT KORVALD KEYS IMAGE: the work a bench times really runs to its end (the whole volume
# searched, the whole tree walked) when the screen where the key script KEYS runs out shows
# TEXT; otherwise says so, shows that screen, and returns 1.
bench_reaches() {
    local text=$1 screen status=0
    screen=$(mktemp "${TMPDIR:-/tmp}/korvald-bench-XXXXXX.screen")
    "$2" --keys "$3" --dump "$screen" "$4" >/dev/null 2>&1 </dev/null || true
    grep -q "$text" "$screen" || status=1
    if [ "$status" -ne 0 ]; then
        echo "bench: the keys $3 did not reach \"$text\" on $4:"
        cat "$screen"
    fi
    rm -f "$screen"
    return "$status"
}

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { print a / b }'; }

# A ratio as the table shows it: two decimals, or two significant digits below 0.1 (so that
# a program hundreds of times faster than its peer does not read 0.00x).
bench_x() { awk -v r="$1" 'BEGIN { printf (r < 0.1) ? "%.2gx\n" : "%.2fx\n", r }'; }

# Min and median of seconds, one a line, on standard input: "MIN MEDIAN".
bench_stats() {
    sort -g | awk '{ t[NR] = $1 } END { if (NR) print t[1], (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

# ---- images more than one bench uses, made once in a cache directory and kept ----

# A tree of COUNT files of SIZE bytes (the same random bytes in each), PER files a directory
# (D0, D1, ...), under DIR.
bench_make_tree() {  # DIR COUNT PER SIZE
    python3 - "$@" <<'PY'
import os, shutil, sys
top, count, per, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
shutil.rmtree(top, ignore_errors=True)
data = os.urandom(size)
for i in range(count):
    d = os.path.join(top, "D%d" % (i // per))
    if i % per == 0:
        os.makedirs(d)
    with open(os.path.join(d, "F%d.TXT" % i), "wb") as f:
        f.write(data)
PY
}

# CACHE/full-1440k.img: a 1.44 MB diskette filled with 400 files of 3,500 bytes in
# directories of 40, copied until it is full (mcopy says so for the files that no longer
# fit). Prints the image's path.
bench_full_floppy() {  # CACHE
    local img=$1/full-1440k.img
    if [ ! -f "$img" ]; then
        echo "making $img ..." >&2
        rm -f "$img.part"
        mkfs.fat -C "$img.part" 1440 >/dev/null
        bench_make_tree "$1/tree-floppy" 400 40 3500
        MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img.part" "$1/tree-floppy"/* :: >/dev/null 2>&1 || true
        rm -rf "$1/tree-floppy"
        mv "$img.part" "$img"
    fi
    echo "$img"
}

# CACHE/fat16-2g-20000.img: a sparse 2 GiB FAT16 volume of 20,000 files of 700 bytes in
# 100 directories of 200, copied with one mcopy -s. Prints the image's path.
bench_many_files() {  # CACHE
    local img=$1/fat16-2g-20000.img
    if [ ! -f "$img" ]; then
        echo "making $img (a minute or two) ..." >&2
        rm -f "$img.part"
        truncate -s 2G "$img.part"
        mkfs.fat -F 16 "$img.part" >/dev/null
        bench_make_tree "$1/tree-big" 20000 200 700
        MTOOLS_SKIP_CHECK=1 mcopy -s -i "$img.part" "$1/tree-big"/* ::
        rm -rf "$1/tree-big"
        mv "$img.part" "$img"
    fi
    echo "$img"
}

# CACHE/fat16-SIZE.img for SIZE 32M or 2G: a sparse FAT16 volume holding one 30 MB file of
# random base64 text (eight on the 2 GiB one): a letter of either case every few bytes, so
# that a case-insensitive scan meets the pattern's first and last letters all the time and
# never the whole pattern. Prints the image's path.
bench_text_volume() {  # CACHE SIZE
    local size=$2 img copies=1 n
    img=$1/fat16-$(echo "$size" | tr 'MG' 'mg').img
    [ "$size" = 2G ] && copies=8
    if [ ! -f "$img" ]; then
        echo "making $img ..." >&2
        rm -f "$img.part"
        head -c 22500000 /dev/urandom | base64 -w 76 >"$1/filler.txt"
        truncate -s "$size" "$img.part"
        mkfs.fat -F 16 -n BENCH "$img.part" >/dev/null
        for n in $(seq "$copies"); do
            MTOOLS_SKIP_CHECK=1 mcopy -i "$img.part" "$1/filler.txt" "::FILLER$n.TXT"
        done
        rm -f "$1/filler.txt"
        mv "$img.part" "$img"
    fi
    echo "$img"
}
