#!/usr/bin/env bash
# Checks the user's documentation as built: the manual page the window opens renders its
# tables as tables, every link of its contents leads to a heading and every heading is
# in the contents, and every qrv command has a section; the manual page qrv(1) renders
# without a warning, has DIAGNOSTICS and describes each command exactly once.
#   bash documentation_test.sh QRV MANUAL_HTML QRV_MAN_PAGE
set -euo pipefail
qrv=$1
manual=$2
page=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

commands=$("$qrv" --help | awk '/^Subcommands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || { echo "FAIL: no commands in qrv --help" >&2; exit 1; }

# The manual.
html=$(cat "$manual")
grep -q "<table>" <<<"$html" || fail "manual.html has no <table>"
grep -q "<th>" <<<"$html" || fail "manual.html has no table heading cells"
# A table that was not recognised stays as its text: "| --- |" or "|---|".
if grep -nE '\|[ :]*-{3,}' <<<"$html"; then
    fail "manual.html shows a table's raw text"
fi
! grep -q "raw HTML omitted" <<<"$html" || fail "manual.html dropped raw HTML"
grep -q '<nav class="contents">' <<<"$html" || fail "manual.html has no contents"

# The values of `attribute` in `html`'s tags named by the pattern `tags`, one a line.
values() {
    { grep -oE "<$1 [^>]*$2=\"[^\"]+\"" || true; } | sed -E "s/.*$2=\"#?//; s/\"$//"
}
ids=$(values 'h[2-4]' id <<<"$html")
sections=$(values 'h[23]' id <<<"$html")
links=$(values a href <<<"$html" | sort -u | { grep -v ':' || true; })
contents=$(sed -n '/<nav class="contents">/,/<\/nav>/p' <<<"$html" | values a href)
[ -n "$sections" ] || fail "manual.html has no heading with an id"
duplicates=$(sort <<<"$ids" | uniq -d)
[ -z "$duplicates" ] || fail "headings share an id: $duplicates"
for link in $links; do
    grep -qxF -- "$link" <<<"$ids" || fail "manual.html links to #$link, which no heading has"
done
for id in $sections; do
    grep -qxF -- "$id" <<<"$contents" || fail "the contents lack the heading #$id"
done
for command in $commands; do
    grep -qxF "qrv-$command" <<<"$ids" || fail "manual.html has no section qrv $command"
done

# The manual page.
text=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" 2>"${TMPDIR:-/tmp}/qrv-man-$$.err")
if [ -s "${TMPDIR:-/tmp}/qrv-man-$$.err" ]; then
    cat "${TMPDIR:-/tmp}/qrv-man-$$.err" >&2
    fail "man warns about qrv(1)"
fi
rm -f "${TMPDIR:-/tmp}/qrv-man-$$.err"
grep -q "^DIAGNOSTICS$" <<<"$text" || fail "qrv(1) has no DIAGNOSTICS"
! grep -q "Subcommands:" <<<"$text" || fail "qrv(1) keeps help2man's list of commands"
section=$(awk '/^COMMANDS$/ { on = 1; next } /^[A-Z]/ { on = 0 } on' <<<"$text")
for command in $commands; do
    # Described once, under its usage "qrv COMMAND ARGS" in COMMANDS, and nowhere a list
    # entry holding only the name (help2man's copy of the --help list).
    described=$(grep -cE "^   qrv $command( |$)" <<<"$section" || true)
    [ "$described" -eq 1 ] || fail "qrv(1) describes qrv $command $described times"
    listed=$(grep -cxE "       $command( {2,}[A-Z].*)?" <<<"$text" || true)
    [ "$listed" -eq 0 ] || fail "qrv(1) lists $command on its own $listed times"
done

[ "$failures" -eq 0 ] || exit 1
echo "documentation checked"
