#!/bin/sh
# Checks the modes quor-setup-data gives the settings files, which hold passwords: a new data
# folder and one an older version left with server.ini readable by everyone, with and without a
# group that shares the installation (the caller's own group stands in for "quor").
#   test-setup-data.sh SETUP-SCRIPT QUORMKDB EXAMPLES-FOLDER
set -eu
setup=$1
quormkdb=$2
examples=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/programs" "$scratch/defaults"
ln -s "$quormkdb" "$scratch/programs/quormkdb"
cp "$examples/server.ini" "$examples/quordesktop.ini" "$scratch/defaults/"
chmod 0644 "$scratch/defaults/server.ini" "$scratch/defaults/quordesktop.ini"
status=0

# check DATA-FOLDER FILE MODE
check() {
    mode=$(stat -c %a "$1/$2")
    if [ "$mode" != "$3" ]; then
        echo "test-setup-data: $1/$2 has mode $mode, expected $3"
        status=1
    fi
}

run() {
    QUOR_DEFAULTS="$scratch/defaults" QUOR_GROUP="$2" sh "$setup" "$1" "$scratch/programs" >/dev/null
}

# umask 022, as most accounts have: a plain copy would be readable by everyone.
umask 022
run "$scratch/alone" no-such-group-here
check "$scratch/alone" server.ini 600
check "$scratch/alone" quordesktop.ini 600

group=$(id -gn)
run "$scratch/shared" "$group"
check "$scratch/shared" server.ini 660
check "$scratch/shared" quordesktop.ini 660
check "$scratch/shared" . 2775

# An upgrade over the modes an older set-up left.
mkdir -p "$scratch/old"
printf '[ActiveDirectoryServices]\r\nStrConn=User ID=reader;Password=kept\r\n' >"$scratch/old/server.ini"
echo "[email]" >"$scratch/old/quorexceldis.ini"
chmod 0664 "$scratch/old/server.ini" "$scratch/old/quorexceldis.ini"
run "$scratch/old" "$group"
check "$scratch/old" server.ini 660
check "$scratch/old" quorexceldis.ini 660
if ! grep -q 'Password=kept' "$scratch/old/server.ini"; then
    echo "test-setup-data: the existing server.ini was replaced"
    status=1
fi
exit $status
