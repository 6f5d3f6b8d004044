#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs: both
# programs and the player qrv play finds, the manual pages and completion, a valid
# desktop entry, a MIME type for *.qrv, the icon in hicolor sizes, and
# the manual with every picture it shows.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/qrv libexec/qrv-editor/qrv-play libexec/qrv-editor/qrv-info bin/qrv-editor \
            share/applications/qrv-editor.desktop share/mime/packages/qrv-editor.xml \
            share/man/man1/qrv.1.gz share/man/man1/qrv-editor.1.gz \
            share/bash-completion/completions/qrv share/locale/en/LC_MESSAGES/qrv-editor.mo; do
    [ -e "$prefix/$file" ] || { echo "missing: $file"; exit 1; }
done
for size in 16 32 48 64 128 256; do
    [ -e "$prefix/share/icons/hicolor/${size}x${size}/apps/qrv-editor.png" ] ||
        { echo "missing: icon ${size}x${size}"; exit 1; }
done
manual="$prefix/share/qrv-editor/manual.html"
[ -e "$manual" ] || { echo "missing: share/qrv-editor/manual.html"; exit 1; }
pictures=$(grep -o '<img src="[^"]*"' "$manual" | sed 's/^<img src="//; s/"$//')
[ -n "$pictures" ] || { echo "the manual shows no picture"; exit 1; }
for picture in $pictures; do
    [ -s "$prefix/share/qrv-editor/$picture" ] || { echo "missing: the manual's $picture"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/qrv-editor.desktop"
update-mime-database "$prefix/share/mime"
grep -q 'application/x-qrv-archive' "$prefix/share/mime/globs2"
grep -q '\*\.qrv' "$prefix/share/mime/globs2"
"$prefix/bin/qrv" --help >/dev/null
# qrv play finds its player under any prefix (no sound device here: it must say so).
"$prefix/bin/qrv" create "$prefix/tone.qrv" "$(dirname "$0")/../data/tone-1500ms.wav"
played=$(PULSE_SERVER=unix:/nonexistent/qrv-no-sound-server QT_QPA_PLATFORM=offscreen \
    "$prefix/bin/qrv" play "$prefix/tone.qrv" 0 2>&1) || true
if grep -q "cannot start" <<<"$played"; then
    echo "qrv play: $played"
    exit 1
fi
echo "installed and valid"
