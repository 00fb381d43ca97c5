#!/usr/bin/env bash
# Prints the figures of the template corpus that `make corpus` checks: the one-line labels the
# layout wraps onto a line their box cannot show (each named), the script handlers run and
# skipped, and how many templates rendered.
#   scripts/corpus-figures.sh BUILD
set -euo pipefail
build=${1:-build}
corpus=$(sed -n 's/^QUOR_FR3_CORPUS:PATH=//p' "$build/CMakeCache.txt")
if [ -z "$corpus" ] || [ ! -d "$corpus" ]; then
    echo "no template corpus at '${corpus}': no figures"
    exit 0
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$build/src/report/quorreport" corpus "$corpus" >"$out" 2>/dev/null
# Each wrapped label under its template's name.
awk -F'\t' '/^\t(wraps|overflows) /{ if (last != name) print name; last = name; print; next } { name = $1 }' "$out"
grep -E '^(script handlers|near-fit memos|one-line labels|rendered )' "$out"
