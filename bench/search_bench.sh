#!/usr/bin/env bash
# The whole-volume text search for an absent text beside rg, grep and cat, on a 32 MiB and a
# 2 GiB FAT16 image: the search part of bench/run.sh.
exec "$(dirname "$0")/run.sh" search
