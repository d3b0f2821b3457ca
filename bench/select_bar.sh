#!/usr/bin/env bash
# Builds korvald and prints the bytes it sends to a terminal beside their floor (title
# animation, select bar moves, sector pages), for each terminal type given (default: sixteen
# colours, eight colours, none).
set -euo pipefail
cd "$(dirname "$0")/.."
make build >/dev/null
terms=("$@")
if [ ${#terms[@]} -eq 0 ]; then terms=(xterm-256color screen vt100); fi
for t in "${terms[@]}"; do
    BENCH_TERM="$t" python3 bench/select_bar.py build/korvald
    echo
done
