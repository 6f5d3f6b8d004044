#!/usr/bin/env bash
# Fails, naming each file, when a C++ source of the repository is not formatted as
# clang-format 14 (Debian's clang-format-14) formats it with the tree's .clang-format.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
formatter=clang-format-14
if ! command -v "$formatter" >/dev/null; then
    echo "$formatter is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files '*.cpp' '*.h')
if ! report=$("$formatter" --dry-run --Werror "${files[@]}" 2>&1); then
    grep -o '^[^:]*:[0-9]*:[0-9]*: error' <<<"$report" | cut -d: -f1 | sort -u |
        sed "s/\$/: not formatted (run $formatter -i on it)/" >&2
    exit 1
fi
