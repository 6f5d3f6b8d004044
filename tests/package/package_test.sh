#!/usr/bin/env bash
# Builds the Debian package from a release build, unpacks it into a temporary root and
# runs what it installed there: both programs' --version without a display, qrv create,
# list and play (which must find its player), the manual pages through man, the desktop
# entry through desktop-file-validate, and lintian over the package (no error allowed).
#   bash package_test.sh BUILD_DIR DATA_DIR
set -euo pipefail
build=$1
data=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/qrv-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/qrv-editor_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single qrv-editor_*.deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6widgets6 libqt6multimedia6 libjpeg62-turbo qt6-translations-l10n fonts-wqy-zenhei; do
    [[ $depends == *"$needed"* ]] || fail "Depends lacks $needed"
done

[ "$(dpkg-deb -f "$deb" Recommends)" = "xdg-utils" ] || fail "Recommends is not xdg-utils"

root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
for file in bin/qrv bin/qrv-editor libexec/qrv-editor/qrv-play libexec/qrv-editor/qrv-info \
    share/doc/qrv-editor/copyright share/doc/qrv-editor/changelog.gz \
    share/man/man1/qrv.1.gz share/man/man1/qrv-editor.1.gz \
    share/bash-completion/completions/qrv share/applications/qrv-editor.desktop \
    share/mime/packages/qrv-editor.xml share/icons/hicolor/48x48/apps/qrv-editor.png \
    share/qrv-editor/manual.html share/locale/en/LC_MESSAGES/qrv-editor.mo; do
    [ -e "$usr/$file" ] || fail "the package lacks /usr/$file"
done
for program in bin/qrv bin/qrv-editor libexec/qrv-editor/qrv-play libexec/qrv-editor/qrv-info; do
    ! readelf -S "$usr/$program" | grep -q '\.symtab' || fail "$program is not stripped"
done

# Without a display, as in a terminal over ssh.
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/qrv" --version)
[ "$version" = "qrv $(dpkg-deb -f "$deb" Version)" ] || fail "qrv --version printed '$version'"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/qrv-editor" --version)
[ "$version" = "qrv-editor $(dpkg-deb -f "$deb" Version)" ] ||
    fail "qrv-editor --version printed '$version'"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$usr/bin/qrv-editor" --help |
    grep -q "^Usage: qrv-editor" || fail "qrv-editor --help"

archive=$work/tones.qrv
"$usr/bin/qrv" create "$archive" "$data/tone-1500ms.wav" "$data/tone-1500ms.mp3"
listing=$("$usr/bin/qrv" list "$archive")
echo "$listing"
grep -q "WAV" <<<"$listing" && grep -q "MP3" <<<"$listing" || fail "qrv list"
# English from the installed catalogue for a user who asks for it; its helper too.
english=$(env LANGUAGE= LC_ALL= LC_MESSAGES= LANG=en_US.UTF-8 "$usr/bin/qrv" list "$archive")
[ "$(head -n 1 <<<"$english")" = $'Number\tOffset\tSize\tType' ] || fail "qrv list in English"
english=$(env LANGUAGE=en LC_ALL= LC_MESSAGES= LANG=C.UTF-8 "$usr/bin/qrv" info "$archive" 0)
grep -q "^Sample rate: " <<<"$english" || fail "qrv info in English"
# No sound device here: the player must start and say so, not be missing.
status=0
PULSE_SERVER=unix:/nonexistent/qrv-no-sound-server QT_QPA_PLATFORM=offscreen \
    "$usr/bin/qrv" play "$archive" 0 >"$work/play.out" 2>&1 || status=$?
cat "$work/play.out"
[ $status -eq 0 ] || [ $status -eq 1 ] || fail "qrv play exited $status"
! grep -q "cannot start" "$work/play.out" || fail "qrv play did not find qrv-play"

for page in qrv qrv-editor; do
    text=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>"$work/man.err")
    [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns about $page(1)"; }
    for heading in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "SEE ALSO"; do
        grep -q "^$heading" <<<"$text" || fail "$page(1) has no $heading"
    done
done
text=$(MANPAGER=cat MANWIDTH=80 man -l "$usr/share/man/man1/qrv.1.gz")
for command in $("$usr/bin/qrv" --help | awk '/^Subcommands:/ { l = 1; next } l && /^  [a-z]/ { print $1 }'); do
    grep -q "qrv $command " <<<"$text" || fail "qrv(1) does not describe qrv $command"
done
for option in --backup --dry-run --entries --no-types --json --force; do
    grep -q -- "$option" <<<"$text" || fail "qrv(1) does not describe $option"
done
grep -q "EXIT STATUS" <<<"$text" && grep -q "EXAMPLES" <<<"$text" || fail "qrv(1) sections"

desktop-file-validate "$usr/share/applications/qrv-editor.desktop"

# Errors fail the test; the rest is printed for the record.
lintian --fail-on error --no-tag-display-limit "$deb" | tee "$work/lintian.log" || fail "lintian"
echo "package test passed"
