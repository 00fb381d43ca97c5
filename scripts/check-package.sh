#!/usr/bin/env bash
# Checks the Debian package that `make package` built: lintian finds no error, the unpacked
# package holds the programs, links, desktop files, icons, MIME type, manual pages and help, the
# manual pages render, the unpacked programs process the demo job documents into PDFs, and the
# settings files that hold passwords are readable by their owner and group only.
set -euo pipefail
build=${1:-build}
top=$(cd "$(dirname "$0")/.." && pwd)
deb=$(ls "$top/$build"/quor_*.deb | head -n1)
echo "check-package: $deb"

lintian --fail-on error --suppress-tags-from-file /dev/null "$deb"

# The dependencies exist on this release by the names the package gives them.
if ! resolved=$(apt-get install --simulate -q "$deb" 2>&1); then
    echo "$resolved"
    echo "check-package: the package cannot be installed on this release"
    exit 1
fi
echo "check-package: depends on $(dpkg-deb -f "$deb" Depends)"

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
expect usr/lib/quor/insusers.ini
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

# Runs the client ($1) headless with the home folder $2 on the demo job documents already in its
# data folder, and checks that it made PDFs with text; $3 says which programs ran.
run_demo() {
    mkdir -p "$2" && chmod 700 "$2"
    (cd "$(dirname "$1")" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM= HOME="$2" \
        XDG_RUNTIME_DIR="$2" "$1") 2>&1 | sed 's/^/quordesktop: /'
    pdfs=$(find "$2" -name '*.pdf' | sort)
    count=$(echo -n "$pdfs" | grep -c . || true)
    echo "check-package: $3 made $count PDF file(s)"
    if [ "$count" -eq 0 ]; then
        exit 1
    fi
    for pdf in $pdfs; do
        if [ -z "$(pdftotext -l 1 "$pdf" - | tr -d '[:space:]')" ]; then
            echo "check-package: $pdf has no text"
            exit 1
        fi
    done
}
run_demo "$programs/quordesktop" "$scratch/home" "the unpacked programs"

# The settings files hold passwords: no other account may read them, after the set-up script and
# after the programs wrote them.
for file in server.ini quordesktop.ini quorexceldis.ini; do
    [ -f "$data/$file" ] || continue
    mode=$(stat -c %a "$data/$file")
    case $mode in
    [67][0246]0) ;;
    *)
        echo "check-package: $file has mode $mode: readable beyond its owner and group"
        exit 1
        ;;
    esac
done

# In a system made for the check (QUOR_INSTALL_PACKAGE=1, as root: make check-debian13), the
# package is installed as a user would install it, its installed client runs the demo on the
# data folder the package laid out, and the package is purged again.
if [ "${QUOR_INSTALL_PACKAGE:-0}" = 1 ]; then
    if dpkg-query -W -f='${Status}' quor 2>/dev/null | grep -q 'install ok installed'; then
        echo "check-package: quor is installed already; not installing over it"
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$scratch/install.log" 2>&1 \
        || { cat "$scratch/install.log"; exit 1; }
    trap 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quor >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
    echo "check-package: installed $(dpkg-query -W -f='${Package} ${Version}' quor)"
    cp "$top"/examples/XMLs/* /var/lib/quor/XMLs/
    run_demo /usr/bin/quordesktop "$scratch/installed-home" "the installed package"
fi
echo "check-package: ok"
