#!/usr/bin/env bash
# Writes help2man's COMMANDS section from qrv's own help: one subsection per command
# listed by `qrv --help`, made of that command's `qrv COMMAND --help`.
#   bash command_sections.sh QRV OUTPUT
set -euo pipefail
qrv=$1
output=$2

commands=$("$qrv" --help | awk '/^Subcommands:/ { listed = 1; next } listed && /^  [a-z]/ { print $1 }')
{
    echo "[COMMANDS]"
    for command in $commands; do
        "$qrv" "$command" --help | awk -f "$(dirname "$0")/command_section.awk"
    done
} >"$output.new"
mv "$output.new" "$output"
