#!/usr/bin/env bash
# Builds and checks the project on Debian 13 from any Debian machine: makes a minimal Debian 13
# system with debootstrap, from the archive this machine's apt is configured with, and inside it
# installs the dependencies with scripts/install-deps.sh, builds a clean clone of the committed
# HEAD and runs `make test` and `make check-package` (which also installs the package there).
#
# The system is kept in $QUOR_DEBIAN13_CACHE (default /var/cache/quor-debian13), one per day
# (<cache>/<YYYY-MM-DD>/root), so later runs of the same day start from it with the
# dependencies installed. The first run of a day takes over the system of an earlier day, when
# it is at most a week old, and upgrades it; otherwise debootstrap makes a new one. Older systems
# are removed. The compiler cache (<cache>/ccache) lasts across days. Needs root (sudo is used
# when not root).
#
# Arguments are further make targets run in the same clone after the package check, for example
# `asan corpus demo`; the template corpus beside this clone (../shared/fr3-corpus, or
# $QUOR_FR3_CORPUS) is mounted beside the clone inside, read-only.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
cache=${QUOR_DEBIAN13_CACHE:-/var/cache/quor-debian13}
suite=trixie
day=$(date -u +%Y-%m-%d)
system="$cache/$day/root"

if [ "$(id -u)" -ne 0 ]; then
    exec sudo --preserve-env=JOBS,QUOR_DEBIAN13_CACHE,QUOR_FR3_CORPUS bash "$0" "$@"
fi

say() { echo "check-debian13: $*"; }
seconds() { date +%s; }
started=$(seconds)

for tool in debootstrap git flock; do
    if ! command -v "$tool" >/dev/null; then
        say "installing $tool"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
            "$([ "$tool" = flock ] && echo util-linux || echo "$tool")" >/dev/null
    fi
done

# The archive: the URI of this machine's own release in its apt configuration (a mirror or a
# proxy serves the other releases too), and the security archive beside it when there is one.
archive_uris() {
    apt-get indextargets --format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' 2>/dev/null | sort -u
}
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
uris=$(archive_uris)
if [ -z "$uris" ]; then
    apt-get update -qq
    uris=$(archive_uris)
fi
mirror=$(awk -v c="$codename" '$2 == c {print $1; exit}' <<<"$uris")
if [ -z "$mirror" ]; then
    mirror=$(awk '$2 !~ /-/ {print $1; exit}' <<<"$uris")
fi
security=$(awk '$2 ~ /-security$/ {print $1; exit}' <<<"$uris")
if [ -z "$mirror" ]; then
    say "no Debian archive in this machine's apt configuration"
    exit 1
fi
say "archive $mirror (security: ${security:-none}); system $system"

mkdir -p "$cache"
exec 9>"$cache/lock"
if ! flock -n 9; then
    say "waiting for another run to finish"
    flock 9
fi

# Unmounts whatever is mounted below the folder $1, deepest first, after ending (by their id) the
# processes the checks left running in a system below it.
release_below() {
    for proc in /proc/[0-9]*; do
        case "$(readlink "$proc/root" 2>/dev/null)" in
        "$1"/*) kill -9 "${proc#/proc/}" 2>/dev/null || true ;;
        esac
    done
    findmnt -rn -o TARGET | { grep -F "$1/" || true; } | sort -r | while read -r target; do
        umount "$target" 2>/dev/null || umount -l "$target" || true
    done
}
cleanup() {
    local status=$?
    release_below "$cache"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A run that was killed may have left its mounts.
release_below "$cache"

# A new day: the newest system of the last week, upgraded below, rather than a new debootstrap.
if [ ! -e "$system/.quor-system-ready" ]; then
    week_ago=$(date -u -d "$day - 7 days" +%Y-%m-%d)
    for old in "$cache"/[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]; do
        name=$(basename "$old")
        if [ "$name" \< "$day" ] && ! [ "$name" \< "$week_ago" ] && [ -e "$old/root/.quor-system-ready" ]; then
            previous=$old
        fi
    done
    if [ -n "${previous:-}" ]; then
        say "taking over the system of $(basename "$previous")"
        mkdir -p "$cache/$day"
        rm -rf --one-file-system "$system"
        mv "$previous/root" "$system"
    fi
fi
if [ ! -e "$system/.quor-system-ready" ]; then
    say "making a minimal Debian 13 system (debootstrap)"
    rm -rf "$cache/$day/root.tmp"
    mkdir -p "$cache/$day"
    t=$(seconds)
    if ! debootstrap --variant=minbase --include=ca-certificates "$suite" "$cache/$day/root.tmp" "$mirror" \
        >"$cache/$day/debootstrap.log" 2>&1; then
        tail -n 20 "$cache/$day/debootstrap.log"
        say "debootstrap failed (the whole log: $cache/$day/debootstrap.log)"
        exit 1
    fi
    rm -rf "$system"
    mv "$cache/$day/root.tmp" "$system"
    touch "$system/.quor-system-ready"
    say "debootstrap took $(($(seconds) - t)) s"
fi
# Systems of earlier days are not used again.
for old in "$cache"/[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]; do
    if [ "$old" != "$cache/$day" ] && [ -d "$old" ]; then
        say "removing $(basename "$old")"
        rm -rf --one-file-system "$old"
    fi
done

# The archive's sources, name resolution, and no service started by a package's installation.
{
    echo "deb $mirror $suite main"
    echo "deb $mirror $suite-updates main"
    if [ -n "$security" ]; then echo "deb $security $suite-security main"; fi
} >"$system/etc/apt/sources.list"
cp /etc/resolv.conf "$system/etc/resolv.conf"
cp /etc/hosts "$system/etc/hosts"
printf '#!/bin/sh\nexit 101\n' >"$system/usr/sbin/policy-rc.d"
chmod 755 "$system/usr/sbin/policy-rc.d"

mount -t proc proc "$system/proc"
mount -t sysfs -o ro sysfs "$system/sys"
mount --bind /dev "$system/dev"
mount --bind /dev/pts "$system/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$system/dev/shm"
mount -t tmpfs -o mode=1777 tmpfs "$system/tmp"
mkdir -p "$cache/ccache" "$system/var/cache/quor-ccache"
mount --bind "$cache/ccache" "$system/var/cache/quor-ccache"
corpus=${QUOR_FR3_CORPUS:-$top/../shared/fr3-corpus}
if [ -d "$corpus" ]; then
    mkdir -p "$system/work/shared/fr3-corpus"
    mount --bind -o ro "$corpus" "$system/work/shared/fr3-corpus"
fi

# A clean clone of the committed HEAD (what is not committed is not checked).
head=$(git -C "$top" rev-parse HEAD)
rm -rf --one-file-system "$system/work/quor"
mkdir -p "$system/work"
git clone -q --no-checkout "$top" "$system/work/quor"
git -C "$system/work/quor" checkout -q --detach "$head"
if [ -n "$(git -C "$top" status --porcelain --untracked-files=no)" ]; then
    say "note: the working tree has uncommitted changes; checking the committed $head"
fi
say "checking $(git -C "$top" log -1 --format='%h %s' "$head")"

inside() {
    chroot "$system" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        DEBIAN_FRONTEND=noninteractive JOBS="$jobs" \
        CCACHE_DIR=/var/cache/quor-ccache CCACHE_MAXSIZE=5G \
        CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache \
        QUOR_INSTALL_PACKAGE=1 QUOR_REQUIRE_TOOLS="${QUOR_REQUIRE_TOOLS:-}" \
        bash -euo pipefail -c "$1"
}

t=$(seconds)
inside 'apt-get update -qq
    apt-get full-upgrade -y -qq >/dev/null
    if ! command -v ccache >/dev/null; then apt-get install -y -qq --no-install-recommends ccache >/dev/null; fi
    cd /work/quor && bash scripts/install-deps.sh'
say "dependencies took $(($(seconds) - t)) s"
inside '. /etc/os-release; echo "check-debian13: inside: $PRETTY_NAME"'

t=$(seconds)
inside 'cd /work/quor && make test WERROR=ON JOBS=$JOBS'
say "build and tests took $(($(seconds) - t)) s"

t=$(seconds)
inside 'cd /work/quor && make check-package WERROR=ON JOBS=$JOBS'
say "package check took $(($(seconds) - t)) s"
for target in "$@"; do
    t=$(seconds)
    inside "cd /work/quor && make $(printf '%q' "$target") WERROR=ON JOBS=\$JOBS"
    say "make $target took $(($(seconds) - t)) s"
done
inside 'ccache --show-stats 2>/dev/null | grep -E "^(Hits|Misses|Cache size)" || true'

say "ok: Debian 13 builds, passes the tests and the package check ($(($(seconds) - started)) s in all)"
