#!/usr/bin/env bash
# Descriptor lines per second of quorexceldis -p, against openpyxl and a bare libxlsxwriter loop.
set -euo pipefail
build=${1:-build}
"$build/bench/exceldis/bench_descriptor" ${EXCELDIS_BENCH_LINES:-100000 1000000}
