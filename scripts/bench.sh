#!/usr/bin/env bash
# Runs every benchmark of the build and prints its figures: the programs' own scripts
# (scripts/bench-*.sh) and every other bench_* program.
set -euo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
for script in scripts/bench-*.sh; do
    bash "$script" "$build"
done
for bench in $(find "$build/bench" -type f -name "bench_*" -perm -u+x | sort); do
    case "$(basename "$bench")" in bench_descriptor) continue ;; esac
    "$bench"
done
