#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once in Release and
# once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

status=0
for preset in release asan; do
    echo "=== $preset ==="
    bash scripts/build.sh "$preset"
    ctest --preset "$preset" -j "$(nproc)" || status=1
done
exit $status
