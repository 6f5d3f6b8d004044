#!/usr/bin/env bash
# Installs the Debian packages needed to build and test, when any is missing.
set -euo pipefail

packages=(
    g++ cmake ninja-build pkg-config
    qt6-base-dev libjpeg62-turbo-dev fonts-wqy-zenhei xvfb xauth
    qt6-translations-l10n             # Qt's own texts in Chinese (message boxes, file dialogs)
    cmark-gfm                         # renders docs/manual.md, tables too, into the manual
    gettext                           # xgettext and msgfmt: the English message catalogue
    clang-format-14                   # the tests check every source is formatted by it
    qt6-multimedia-dev                # the entry preview (Qt's FFmpeg backend comes with it)
    libavutil-dev                     # FFmpeg's log level: its notes only with -v
    libavformat-dev libavcodec-dev    # media/: a sound's facts and waveform, qrv info
    pulseaudio pulseaudio-utils       # a null sound device for the preview's sound test
    desktop-file-utils shared-mime-info
    help2man man-db                   # the manual pages, made from the programs' --help
    dpkg-dev lintian bash-completion  # the Debian package and its checks, Tab completion
    libgtest-dev libgmock-dev
    libcli11-dev nlohmann-json3-dev
    libsodium-dev                     # the keyed hash that seals rollback records
    clang libclang-rt-14-dev
    e2fsprogs mount                   # ext4 disks on loop devices for the remount tests
    exfatprogs exfat-fuse             # an exFAT drive (through FUSE) for the drive tests
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
fi
