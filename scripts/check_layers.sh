#!/usr/bin/env bash
# Fails on an include from a lower layer to a higher one. The layers, lowest first
# (this list is where their order is kept):
#
#   platform < core < operations < media, preview < shell, cli
#
# A file may include its own layer and the layers below it; media and preview stand
# side by side, and so do shell and cli: neither of a pair includes the other. An
# include of another top folder of the tree (tests/, fuzz/, bench/: not layers, they
# may include anything) is reported too. Every library puts the root on its include
# path, so the compiler would accept all of these.
#
# Only platform calls the system: a system header (below) included in any other layer
# is reported, so that the others reach the system through platform's functions.
#
# Usage: check_layers.sh [ROOT]   (the repository by default)
# Prints FILE:LINE: and the include for each one found; exits 1 if there are any.
set -euo pipefail
ranks="platform=0 core=1 operations=2 media=3 preview=3 shell=4 cli=4"
system_layer=platform
system_headers='unistd\.h|fcntl\.h|signal\.h|spawn\.h|dirent\.h|pwd\.h|grp\.h|poll\.h|termios\.h|sys/[^>]*'

cd "${1:-$(dirname "$0")/..}"
layers=()
for pair in $ranks; do
    if [ -d "${pair%=*}" ]; then layers+=("${pair%=*}"); fi
done
if [ ${#layers[@]} -eq 0 ]; then
    echo "no layer folders in $PWD" >&2
    exit 2
fi
folders=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' -printf '%f ')

# Includes that name a folder, as FILE:LINE:TEXT; FILE starts with its layer.
includes=$(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<][^">]*/' \
    "${layers[@]}" || true)
report=$(printf '%s\n' "$includes" | awk -v ranks="$ranks" -v folders="$folders" '
    BEGIN {
        n = split(ranks, pairs, " ")
        for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); rank[kv[1]] = kv[2] }
        n = split(folders, list, " ")
        for (i = 1; i <= n; i++) { folder[list[i]] = 1 }
    }
    NF > 0 {
        split($0, place, ":")
        from = substr(place[1], 1, index(place[1], "/") - 1)
        target = substr($0, length(place[1]) + length(place[2]) + 3)
        sub(/^[^"<]*["<]/, "", target)
        sub(/[">].*$/, "", target)
        to = substr(target, 1, index(target, "/") - 1)
        if (!(to in folder) || to == from || (to in rank && rank[to] < rank[from])) next
        printf "%s:%s: %s includes %s, which is not below it\n", place[1], place[2], from, target
    }')

# System headers outside the system layer, reported as FILE:LINE: too.
above=()
for layer in "${layers[@]}"; do
    if [ "$layer" != "$system_layer" ]; then above+=("$layer"); fi
done
if [ ${#above[@]} -gt 0 ]; then
    system=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<($system_headers)>" \
        "${above[@]}" || true)
    system=$(printf '%s\n' "$system" | awk -v only="$system_layer" '
        NF > 0 {
            split($0, place, ":")
            from = substr(place[1], 1, index(place[1], "/") - 1)
            header = substr($0, index($0, "<"))
            header = substr(header, 1, index(header, ">"))
            printf "%s:%s: %s includes %s, a system header: only %s calls the system\n", \
                place[1], place[2], from, header, only
        }')
    report=$(printf '%s\n%s\n' "$report" "$system" | grep -v '^$' || true)
fi
if [ -n "$report" ]; then
    printf '%s\n' "$report"
    exit 1
fi
