#!/usr/bin/env bash
# Builds korvald and prints the bytes it sends to a terminal per move of the select bar.
set -euo pipefail
cd "$(dirname "$0")/.."
make build >/dev/null
exec python3 bench/select_bar.py build/korvald
