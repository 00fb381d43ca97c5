#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Quick when everything is already there; uses sudo only when not root.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-dev
    libgtest-dev qt6-base-dev libqt6sql6-sqlite libcurl4-openssl-dev
    libxlsxwriter-dev libminizip-dev libldap2-dev libzint-dev libcups2-dev
    fonts-liberation fonts-dejavu-core
    python3 python3-pyftpdlib python3-aiosmtpd python3-openpyxl
    libvterm-dev
    slapd ldap-utils poppler-utils zbar-tools xvfb xauth libreoffice-calc-nogui
)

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
