#!/usr/bin/env bash
# Checks the Debian package that `make package` built: lintian finds no error, the unpacked
# package holds the programs, links, desktop files, icons, MIME type, manual pages and help, the
# manual pages render, and the unpacked programs process the demo job documents into PDFs.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
deb=$(ls "$top/$build"/quor_*.deb | head -n1)
echo "check-package: $deb"

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root="$scratch/root"
dpkg-deb -x "$deb" "$root"

missing=0
expect() {
    if [ ! -e "$root/$1" ] && [ ! -L "$root/$1" ]; then
        echo "check-package: missing $1"
        missing=1
    fi
}
for program in quordesktop quorexceldis quoredt quorreport quordesigner; do
    expect "usr/lib/quor/$program"
    expect "usr/bin/$program"
    expect "usr/share/man/man1/$program.1.gz"
done
expect usr/lib/quor/quormkdb
expect usr/share/man/man1/quormkdb.1.gz
expect usr/lib/quor/quor-setup-data
expect usr/lib/quor/watermark.txt
for entry in quordesktop.mdb server.ini quordesktop.ini templates XMLs images ADSuserProfiles; do
    expect "usr/lib/quor/$entry"
done
for entry in quordesktop quoredt quordesigner; do
    expect "usr/share/applications/$entry.desktop"
    expect "usr/share/icons/hicolor/scalable/apps/$entry.svg"
    expect "usr/share/icons/hicolor/48x48/apps/$entry.png"
done
expect usr/share/mime/packages/quor.xml
expect usr/share/metainfo/com.example.quor.metainfo.xml
expect usr/share/doc/quor/copyright
expect usr/lib/systemd/user/quordesktop-watch.service
expect usr/share/doc/quor/examples/templates/invoice.fr3
if [ -e "$top/$build/src/zuduver/help/quordesktop.chm" ]; then
    expect usr/lib/quor/help/quordesktop.chm
fi
[ "$missing" -eq 0 ]

for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "check-package: $(basename "$page"): $warnings"
        exit 1
    fi
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root"/usr/share/applications/*.desktop
fi

# The unpacked programs on a scratch data folder, laid out by the package's own set-up script:
# the program folder's links point there instead of at the system's data folder.
programs="$scratch/programs"
data="$scratch/data"
cp -a "$root/usr/lib/quor" "$programs"
for link in "$programs"/*; do
    if [ -L "$link" ]; then
        ln -sfn "$data/$(basename "$link")" "$link"
    fi
done
QUOR_DEFAULTS="$root/usr/share/quor/defaults" "$programs/quor-setup-data" "$data" "$programs"
cp "$top"/examples/XMLs/* "$data/XMLs/"
mkdir -p "$scratch/home" && chmod 700 "$scratch/home"
(cd "$programs" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= HOME="$scratch/home" \
    XDG_RUNTIME_DIR="$scratch/home" ./quordesktop) 2>&1 | sed 's/^/quordesktop: /'
pdfs=$(find "$scratch/home" -name '*.pdf' | sort)
count=$(echo -n "$pdfs" | grep -c . || true)
echo "check-package: the unpacked programs made $count PDF file(s)"
if [ "$count" -eq 0 ]; then
    exit 1
fi
for pdf in $pdfs; do
    if [ -z "$(pdftotext -l 1 "$pdf" - | tr -d '[:space:]')" ]; then
        echo "check-package: $pdf has no text"
        exit 1
    fi
done
echo "check-package: ok"
