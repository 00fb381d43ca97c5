#!/usr/bin/env bash
# Runs quorexceldis -p on the sample descriptor and says where the workbook went.
set -euo pipefail
build=${1:-build}
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$build/demo-exceldis"
mkdir -p "$out"
cp "$root/examples/exceldis/freight.txt" "$out/"
descriptor="$(cd "$out" && pwd)/freight.txt"
# No spreadsheet program is started from the demo; the desktop opener is replaced by `true`.
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} QUOR_OPENER=true "$build/src/exceldis/quorexceldis" -p "$descriptor"
workbook="${descriptor%.txt}.xlsx"
if [ -f "$workbook" ]; then
    echo "quorexceldis: workbook written to $workbook"
else
    documents="$(xdg-user-dir DOCUMENTS 2>/dev/null || echo "$HOME/Documents")"
    echo "quorexceldis: workbook written to $documents/freight.xlsx (the descriptor's folder is not writable)"
fi
