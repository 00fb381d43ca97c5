#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need, by the names of the
# release it runs on (Debian 12 "bookworm" or Debian 13 "trixie", read from /etc/os-release).
# Quick when everything is already there; uses sudo only when not root.
set -euo pipefail

# What every supported release calls by the same name.
packages=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-dev
    libgtest-dev qt6-base-dev libqt6sql6-sqlite libcurl4-openssl-dev
    libxlsxwriter-dev libminizip-dev libldap-dev libzint-dev libcups2-dev
    fonts-liberation fonts-dejavu-core fonts-dejavu-extra fonts-crosextra-carlito fonts-crosextra-caladea
    fonts-noto-core fonts-noto-cjk fonts-sil-harmattan fonts-hosny-amiri
    libchm-dev fp-utils
    python3 python3-pyftpdlib python3-aiosmtpd python3-openpyxl
    openssl
    libvterm-dev
    slapd ldap-utils poppler-utils zbar-tools xvfb xauth libreoffice-calc-nogui
    dovecot-pop3d
    libreoffice-writer-nogui python3-uno
    libfontconfig-dev libfreetype-dev
    dpkg-dev lintian man-db librsvg2-bin desktop-file-utils
    ccache
)

# What differs between releases: the libraries the programs open at run time rather than link
# (libcurl, libldap, libcups; the tests open them too) were renamed in Debian 13.
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-${VERSION_ID:-unknown}}")
case "$release" in
bookworm | 12)
    packages+=(libcurl4 libldap-2.5-0 libcups2)
    ;;
trixie | 13)
    packages+=(libcurl4t64 libldap2 libcups2t64)
    ;;
*)
    echo "install-deps: $release is not a supported release (Debian 12 bookworm, Debian 13 trixie);" \
        "the names below may not all exist there" >&2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
