#!/usr/bin/env bash
# The undo journal's cost: 1,000 WRITE SECTORs through the program beside 1,000 sector writes
# made directly with pwrite and fdatasync, on image files in a temporary directory (on the
# file system of /tmp, or of $TMPDIR). The journals go there too, never into the home.
# Usage: bench/journal_bench.sh [path/to/korvald] [RUNS]
set -eu
. "$(dirname "$0")/lib.sh"
korvald=${1:-build/korvald}
runs=${2:-5}
[ -x "$korvald" ] || { echo "no program at $korvald: build it first"; exit 1; }
command -v c++ >/dev/null 2>&1 || { echo "needs a C++ compiler (c++)"; exit 1; }
korvald=$(cd "$(dirname "$korvald")" && pwd)/$(basename "$korvald")

work=$(mktemp -d "${TMPDIR:-/tmp}/korvald-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -O2 -o "$work/journal_bench" "$(dirname "$0")/journal_bench.cpp"
# The program's row first, then each other row with the program's ratio to it.
"$work/journal_bench" "$korvald" "$work" "$runs" >"$work/rows"
IFS='	' read -r what min0 med0 <"$work/rows"
bench_row "journal" "$what" s "$min0" "$med0"
tail -n +2 "$work/rows" | while IFS='	' read -r what min med; do
    bench_row "journal" "$what" s "$min" "$med" "$(bench_ratio "$min0" "$min")" \
        "$(bench_ratio "$med0" "$med")"
done
