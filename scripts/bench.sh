#!/usr/bin/env bash
# Runs every program's benchmark (scripts/bench-*.sh) against the build folder given.
set -euo pipefail
build=${1:-build}
for bench in "$(dirname "$0")"/bench-*.sh; do
    bash "$bench" "$build"
done
