#!/usr/bin/env bash
# Soak of the client's process life, on a demo installation of its own with a Word template that
# needs LibreOffice (letter.doc). Each round runs three cases:
#   overlap  a batch, and a second one started while the first is busy (the first is asked to close)
#   kill     kill -9 of the client in the middle of a Word batch
#   crash    the office killed with SIGSEGV in the middle of a Word batch
# after each case, runs follow until the XML folder is empty, and every job document's output must
# exist. At the end: exit codes seen, documents made of documents written, processes left behind.
# Not part of CI: it takes minutes. Usage: scripts/soak-life.sh [build-folder] [rounds]
set -uo pipefail
build=${1:-build}
rounds=${2:-20}
top=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/quor-soak-XXXXXX)
chmod 700 "$work"
# Only the processes this soak started name its private folder on their command line.
end_ours() {
    local pids
    pids=$(pgrep -f -- "$work/") || return 0
    kill -KILL $pids 2>/dev/null
}
trap 'end_ours; rm -rf "$work"' EXIT

mkdir -p "$work/home" "$work/run" "$work/tmp" "$work/XMLs" "$work/out" "$work/templates"
chmod 700 "$work/home" "$work/run" "$work/tmp"
cp "$top/$build/src/zuduver/quordesktop" "$top/$build/src/zuduver/quor-office-bridge.py" "$work/"
"$top/$build/src/zuduver/data/quormkdb" "$work/quordesktop.mdb" --report letter:1.0:DOC:"Arrival notice" >/dev/null
printf '[general]\r\npreview=0\r\neraseXML=1\r\n[email]\r\ndontwannasendmails=1\r\n[Internal]\r\nDownloadPause=0\r\n' \
    >"$work/quordesktop.ini"
# The .doc template, made once from the demo's .docx by the office itself.
soffice -env:UserInstallation="file://$work/tmp/make-template" --headless --convert-to doc \
    --outdir "$work/templates" "$top/$build/examples/templates/letter.docx" >/dev/null 2>&1
rm -rf "$work/tmp/make-template"
[ -f "$work/templates/letter.doc" ] || { echo "soak: the .doc template cannot be made"; exit 2; }

run_env=(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
    TMPDIR="$work/tmp")
client=("$work/quordesktop" "/pathxml=$work/XMLs/" "/pathpdfout=$work/out/")

written=0
declare -A codes
crashes=0
leftover_runs=0
missing=()
stray=0

write_jobs() { # name prefix, count
    local i id
    for ((i = 1; i <= $2; i++)); do
        id="$1$i"
        sed -e "s/ARR3003/$id/g" "$top/examples/XMLs/job-letter-3003.xml" >"$work/XMLs/.$id.tmp"
        mv "$work/XMLs/.$id.tmp" "$work/XMLs/job-$id.xml"
        written=$((written + 1))
        expected+=("$id")
    done
}

note_code() { # case, code
    codes["$1:$2"]=$((${codes["$1:$2"]:-0} + 1))
    if [ "$2" -ge 128 ] && [ "$1" != kill ]; then crashes=$((crashes + 1)); fi
}

office_running() { pgrep -f -- "$work/tmp/quor-office-.*" >/dev/null; }

wait_for_office() {
    local i
    for ((i = 0; i < 600; i++)); do
        pgrep -f -- "soffice.bin.*$work/tmp/quor-office-" >/dev/null && return 0
        sleep 0.1
    done
    return 1
}

finish_leftovers() { # case
    local tries=0 code
    while [ -n "$(ls "$work/XMLs")" ] && [ $tries -lt 3 ]; do
        (cd "$work" && "${run_env[@]}" "${client[@]}") >>"$work/log" 2>&1
        code=$?
        note_code "$1-next" $code
        leftover_runs=$((leftover_runs + 1))
        tries=$((tries + 1))
    done
}

check_made() { # case
    local id
    for id in "${expected[@]}"; do
        if ! ls "$work/out" | grep -q -- "$id"; then missing+=("$1:$id"); fi
    done
    expected=()
}

check_stray() { # case
    local i
    for ((i = 0; i < 100; i++)); do
        pgrep -f -- "$work/" >/dev/null || return 0
        sleep 0.2
    done
    stray=$((stray + 1))
    echo "soak: $1: left running: $(pgrep -a -f -- "$work/" | tr '\n' ';')"
    end_ours
}

start=$(date +%s)
for ((round = 1; round <= rounds; round++)); do
    expected=()
    # overlap: the second batch starts while the first one works.
    write_jobs "O${round}x" 3
    (cd "$work" && exec "${run_env[@]}" "${client[@]}") >>"$work/log" 2>&1 &
    first=$!
    sleep "0.$((RANDOM % 9 + 1))"
    write_jobs "O${round}y" 2
    (cd "$work" && exec "${run_env[@]}" "${client[@]}") >>"$work/log" 2>&1 &
    second=$!
    wait $first; note_code overlap-first $?
    wait $second; note_code overlap-second $?
    finish_leftovers overlap
    check_stray overlap
    check_made overlap

    # kill: kill -9 of the client while the office works for it.
    write_jobs "K${round}x" 3
    (cd "$work" && exec "${run_env[@]}" "${client[@]}") >>"$work/log" 2>&1 &
    victim=$!
    if wait_for_office; then kill -KILL $victim; fi
    wait $victim; note_code kill $?
    check_stray kill
    finish_leftovers kill
    check_stray kill-next
    check_made kill

    # crash: the office dies in the middle of the batch; the batch must still make everything.
    write_jobs "C${round}x" 3
    (cd "$work" && exec "${run_env[@]}" "${client[@]}") >>"$work/log" 2>&1 &
    batch=$!
    if wait_for_office; then kill -SEGV $(pgrep -f -- "soffice.bin.*$work/tmp/quor-office-"); fi
    wait $batch; note_code crash $?
    finish_leftovers crash
    check_stray crash
    check_made crash
    echo "soak: round $round done ($(($(date +%s) - start)) s)"
done

made=$((written - ${#missing[@]}))
echo "soak: $rounds round(s) in $(($(date +%s) - start)) s"
echo "soak: documents written $written, made $made, missing ${#missing[@]}${missing:+: ${missing[*]}}"
echo "soak: exit codes (case:code count):"
for key in $(printf '%s\n' "${!codes[@]}" | sort); do echo "soak:   $key ${codes[$key]}"; done
echo "soak: runs after a case to finish leftovers: $leftover_runs"
echo "soak: crashes (a signal other than the soak's own kill): $crashes"
echo "soak: cases that left a process behind: $stray"
echo "soak: office profiles left in the temporary folder: $(ls -d "$work"/tmp/quor-office-* 2>/dev/null | wc -l)"
grep -h -i "segmentation\|still in use\|core dumped" "$work/log" | sort | uniq -c | sed 's/^/soak: log: /'
[ ${#missing[@]} -eq 0 ] && [ $crashes -eq 0 ] && [ $stray -eq 0 ]
