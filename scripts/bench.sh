#!/usr/bin/env bash
# Runs every benchmark of the build and prints its figures.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for bench in $(find "$build/bench" -type f -name "bench_*" -perm -u+x | sort); do
    [ -x "$bench" ] || continue
    "$bench"
done
