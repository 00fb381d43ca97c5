#!/usr/bin/env bash
# Runs every program's demo (scripts/demo-*.sh) against the build folder given.
set -euo pipefail
build=${1:-build}
for demo in "$(dirname "$0")"/demo-*.sh; do
    bash "$demo" "$build"
done
