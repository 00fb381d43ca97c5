#!/usr/bin/env bash
# "DOC" jobs on a .doc template through the real quordesktop (one office for the run), against
# converting each job's document with a soffice --convert-to call of its own, in the same run.
# WORD_BENCH_JOBS jobs through the client (100), WORD_BENCH_BASELINE separate calls (5).
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${WORD_BENCH_JOBS:-100}
baseline=${WORD_BENCH_BASELINE:-5}
if ! command -v soffice >/dev/null || ! /usr/bin/python3 -c 'import uno' 2>/dev/null; then
    echo "bench-word: skipped (LibreOffice with python3-uno is not installed)"
    exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inst="$work/install"
mkdir -p "$inst/XMLs" "$inst/templates" "$work/home" && chmod 700 "$work/home"
cp "$top/$build/src/zuduver/quordesktop" "$top/$build/src/zuduver/quor-office-bridge.py" "$inst/"
cp "$top/examples/quordesktop.ini" "$top/examples/server.ini" "$inst/"
"$top/$build/src/zuduver/data/quormkdb" "$inst/quordesktop.mdb" --report letter:1.0:DOC:"Arrival notice"
soffice --headless -env:UserInstallation="file://$work/profile" --convert-to doc \
    --outdir "$inst/templates" "$top/$build/examples/templates/letter.docx" >/dev/null 2>&1
for i in $(seq 1 "$jobs"); do
    sed "s/ARR3003/ARR$i/g" "$top/examples/XMLs/job-letter-3003.xml" > "$inst/XMLs/job-$i.xml"
done

start=$(date +%s%N)
(cd "$inst" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= HOME="$work/home" XDG_RUNTIME_DIR="$work/home" \
    ./quordesktop) >"$work/client.log" 2>&1 || true
client=$(( ($(date +%s%N) - start) / 1000000 ))
made=$(find "$work/home" -name 'letter_ARR*.doc' | wc -l)

# The road without a resident office: one soffice process per job document.
mkdir -p "$work/separate"
start=$(date +%s%N)
for i in $(seq 1 "$baseline"); do
    cp "$top/$build/examples/templates/letter.docx" "$work/separate/job$i.docx"
    soffice --headless -env:UserInstallation="file://$work/profile-separate" --convert-to doc \
        --outdir "$work/separate" "$work/separate/job$i.docx" >/dev/null 2>&1
done
separate=$(( ($(date +%s%N) - start) / 1000000 ))

per_client=$(( client / jobs ))
per_separate=$(( separate / baseline ))
echo "bench-word: $jobs \"DOC\" save jobs on a .doc template: $made document(s) in $client ms," \
    "$per_client ms a job (goal < 200 ms)"
echo "bench-word: one soffice --convert-to per job: $per_separate ms a job ($baseline calls);" \
    "the client is $(( per_separate / (per_client > 0 ? per_client : 1) ))x faster (goal >= 5x)"
if [ "$made" -ne "$jobs" ]; then
    echo "bench-word: the client made $made of $jobs documents:"
    tail -5 "$work/client.log"
fi
