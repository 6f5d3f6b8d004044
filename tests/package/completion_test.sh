#!/usr/bin/env bash
# Tab completion of qrv as bash-completion runs it: commands, each command's options,
# .qrv files for ARCHIVE, folders for DIR, any file for FILE, nothing for numbers.
#   bash completion_test.sh QRV_PROGRAM COMPLETION_SCRIPT
set -uo pipefail
qrv=$1
script=$2
source /usr/share/bash-completion/bash_completion
source "$script"

work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/sounds"
ln -s "$qrv" "$work/bin/qrv"
PATH=$work/bin:$PATH
cd "$work/sounds" || exit 1
mkdir voice
touch a.qrv B.QRV tone.wav notes.txt

# The completions of the command line "$@" (its last word being completed), sorted.
Complete() {
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _qrv
    [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

failures=0
Expect() {
    local expected=$1
    shift
    local got
    got=$(Complete "$@")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: qrv ${*:2}<TAB> gave '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

Expect "import " qrv im
Expect "pack play " qrv p
Expect "--help --version " qrv --
Expect "--backup --dry-run --help --quiet --rewrite --verbose " qrv import --
Expect "--entries " qrv extract --en
Expect "B.QRV a.qrv voice " qrv list ""
Expect "voice " qrv import a.qrv ""
Expect "voice " qrv extract --entries 2,5 a.qrv ""
Expect "" qrv extract --entries ""
Expect "" qrv delete a.qrv ""
Expect "B.QRV a.qrv notes.txt tone.wav voice " qrv replace a.qrv 3 ""
Expect "B.QRV a.qrv notes.txt tone.wav voice " qrv create new.qrv tone.wav ""
Expect "" qrv verify a.qrv ""

[ $failures -eq 0 ] && echo "completion test passed"
exit $((failures > 0))
