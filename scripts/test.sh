#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once in Release and
# once with AddressSanitizer and UndefinedBehaviorSanitizer (all but the kill and
# power-loss tests, which run qrv hundreds of times and need no sanitizer to find a
# lost archive).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

status=0
for preset in release asan; do
    echo "=== $preset ==="
    bash scripts/build.sh "$preset"
    skip=()
    [ "$preset" = asan ] && skip=(-E 'KillTest|PowerLoss')
    ctest --preset "$preset" -j "$(nproc)" "${skip[@]}" || status=1
done
bash fuzz/run.sh 25 || status=1  # each fuzz target for 25 s, on a copy of fuzz/corpus
bash bench/run.sh --smoke --build-dir build/release || status=1  # benchmarks, tiny sizes: they run
exit $status
