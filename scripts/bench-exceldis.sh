#!/usr/bin/env bash
# Descriptor lines per second of quorexceldis -p, against openpyxl and a bare libxlsxwriter loop
# (medians of five runs unless EXCELDIS_BENCH_RUNS says otherwise).
set -euo pipefail
build=${1:-build}
EXCELDIS_BENCH_RUNS=${EXCELDIS_BENCH_RUNS:-5} "$build/bench/exceldis/bench_descriptor" ${EXCELDIS_BENCH_LINES:-100000 1000000}
