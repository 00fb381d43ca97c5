#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under the address and undefined-behaviour sanitizers
# and runs each in turn, one at a time and at the lowest priority, on its seed folder.
#   scripts/fuzz.sh [seconds per target] [target...]
# BUILD (default build-fuzz) names the build folder. New inputs go to $BUILD/fuzz-corpus/<target>
# (the seed folders in fuzz/ are only read); crashes, leaks, time-outs and inputs past the memory
# limit go to $BUILD/fuzz-findings/<target>-*, and each run's log, ending with its figures, to
# $BUILD/fuzz-logs/<target>.log. Exit status: 1 when any target found something.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_EACH=${1:-600}
shift || true

# Each target and the folder of its seeds.
declare -A SEEDS=(
    [fuzz_jobdocument]=corpus-jobdocument
    [fuzz_docmerge]=corpus-docmerge
    [fuzz_fr3_template]=corpus-fr3
    [fuzz_fr3_script]=corpus-script
    [fuzz_xmldocument]=corpus-xmldocument
    [fuzz_catalogue]=corpus-catalogue
    [fuzz_terminal]=corpus-terminal
    [fuzz_fr3tags]=corpus-fr3tags
    [fuzz_fr3_writer]=corpus-fr3
    [fuzz_descriptor]=corpus-descriptor
    [fuzz_editortext]=corpus-editortext
    [fuzz_ini]=corpus-ini
    [fuzz_directory]=corpus-directory
)
ORDER=(fuzz_jobdocument fuzz_docmerge fuzz_fr3_template fuzz_fr3_script fuzz_xmldocument fuzz_catalogue
       fuzz_terminal fuzz_fr3tags fuzz_fr3_writer fuzz_descriptor fuzz_editortext fuzz_ini fuzz_directory)
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=("${ORDER[@]}")
for target in "${TARGETS[@]}"; do
    [ -n "${SEEDS[$target]:-}" ] || { echo "unknown fuzz target: $target" >&2; exit 2; }
done

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    nice -n 19 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None \
        -DQUOR_FUZZ=ON -DQUOR_SANITIZE=ON -DQUOR_BUILD_TESTS=OFF \
        "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -O1 -gline-tables-only" >/dev/null
fi
nice -n 19 cmake --build "$BUILD" -j"${JOBS:-2}" --target "${TARGETS[@]}"

mkdir -p "$BUILD/fuzz-corpus" "$BUILD/fuzz-findings" "$BUILD/fuzz-logs"
# Fontconfig and Qt's plugin loader keep caches for the life of the process; the suppressions name
# only those, so that a leak of our own code still ends a run.
export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
found=0
for target in "${TARGETS[@]}"; do
    corpus="$BUILD/fuzz-corpus/$target"
    binary="$BUILD/fuzz/$target"
    [ -x "$binary" ] || binary="$BUILD/fuzz/editor/$target"
    mkdir -p "$corpus"
    echo "== $target: ${SECONDS_EACH} s on fuzz/${SEEDS[$target]}"
    if ! nice -n 19 "$binary" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=25 \
        -print_final_stats=1 -artifact_prefix="$BUILD/fuzz-findings/$target-" \
        "$corpus" "fuzz/${SEEDS[$target]}" >"$BUILD/fuzz-logs/$target.log" 2>&1; then
        found=1
        echo "   FOUND something: see $BUILD/fuzz-logs/$target.log and $BUILD/fuzz-findings/"
    fi
    grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$BUILD/fuzz-logs/$target.log" | tail -1 || true
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$BUILD/fuzz-logs/$target.log" || true
done
exit $found
