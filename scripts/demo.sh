#!/usr/bin/env bash
# Lays out a demo installation in <build>/demo (programs, an empty database, templates, job
# documents and settings from examples/) and runs the desktop client headless on it.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"

rm -rf "$demo"
mkdir -p "$demo/home" && chmod 700 "$demo/home"
cp "$top/$build/src/zuduver/quordesktop" "$demo/"
for program in editor/quoredt exceldis/quorexceldis; do
    if [ -x "$top/$build/src/$program" ]; then cp "$top/$build/src/$program" "$demo/"; fi
done
"$top/$build/src/zuduver/data/quormkdb" "$demo/quordesktop.mdb" \
    --report invoice:1.0:FR3:"Commercial invoice" --report manifest:1.0:FR3:"Cargo manifest" \
    --report letter:1.0:DOC:"Arrival notice"
cp -r "$top/examples/templates" "$top/examples/XMLs" "$top/examples/images" "$demo/"
# The Word template, zipped by the build from the parts in examples/word/letter; the bridge to
# LibreOffice, which the client looks for beside itself.
cp "$top/$build/examples/templates/letter.docx" "$demo/templates/"
cp "$top/$build/src/zuduver/quor-office-bridge.py" "$demo/"
cp "$top/examples/quordesktop.ini" "$top/examples/server.ini" "$top/examples/QuorConsole.ini" \
    "$top/examples/insusers.ini" "$demo/"
# The user guide, compiled by the build into the help file the client opens.
if [ -f "$top/$build/src/zuduver/help/quordesktop.chm" ]; then
    mkdir -p "$demo/help" && cp "$top/$build/src/zuduver/help/quordesktop.chm" "$demo/help/"
fi
# The instructions and samples the feature chooser of the reports-and-forms window shows.
cp "$top/examples/features/"* "$demo/"

# The spreadsheet dispatcher on its sample descriptor first, so the run ends with the client's jobs.
bash "$top/scripts/demo-exceldis.sh" "$build"

echo "demo: installation in $demo"
echo "demo: job documents: $(ls "$demo/XMLs" | tr '\n' ' ')"
start=$(date +%s%N)
# No display: the client runs unattended and writes its messages to standard error.
(cd "$demo" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= HOME="$demo/home" \
    XDG_RUNTIME_DIR="$demo/home" ./quordesktop) 2>&1 | sed 's/^/quordesktop: /'
end=$(date +%s%N)
echo "demo: the run took $(( (end - start) / 1000000 )) ms"
# What the jobs made: each PDF with its page count and the first line of its text.
pdfs=$(find "$demo" -name '*.pdf' | sort)
echo "demo: $(echo -n "$pdfs" | grep -c . || true) PDF file(s) made from $(ls "$demo/XMLs" | wc -l) job document(s)"
for pdf in $pdfs; do
    pages=$(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
    first=$(pdftotext -l 1 "$pdf" - 2>/dev/null | grep -m1 -v '^[[:space:]]*$' || true)
    echo "demo:   ${pdf#"$demo"/} (${pages:-?} page(s)): ${first:-<no text>}"
done
# The Word documents, with the first paragraph of their text.
for doc in $(find "$demo" -name '*.docx' -not -path "$demo/templates/*" | sort); do
    first=$(python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode())' \
        "$doc" 2>/dev/null | sed -e 's/<\/w:p>/\n/g' -e 's/<[^>]*>//g' \
        | grep -m1 -v '^[[:space:]]*$' || true)
    echo "demo:   ${doc#"$demo"/}: ${first:-<no text>}"
done
