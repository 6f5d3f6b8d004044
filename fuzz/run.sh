#!/usr/bin/env bash
# Builds the fuzz targets (preset fuzz) and runs each for about SECONDS (default 60)
# on a copy of the seed corpus, which is never grown. Prints each target's run count;
# exits non-zero when any target broke an invariant, crashed or hung. A failing input
# is kept in build/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
# The targets as fuzz/CMakeLists.txt lists them, so that a new one is run without a
# second list to keep.
read -r -a targets < <(sed -n 's/^set(fuzz_targets \(.*\))$/\1/p' fuzz/CMakeLists.txt)
if [ "${#targets[@]}" -eq 0 ]; then
    echo "run.sh: no fuzz targets found in fuzz/CMakeLists.txt" >&2
    exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

# Every input is written to files and changes fsync them: keep them in memory when
# possible. The targets' own folders go in the work folder too, so that those of a
# target that aborted are removed as well.
base=${TMPDIR:-/tmp}
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    base=/dev/shm
fi
work=$(mktemp -d "$base/qrv-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
export TMPDIR="$work/tmp"
artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"

status=0
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    cp fuzz/corpus/"$target"/* "$work/$target/"
    log="$work/$target.log"
    # Recovery must read records in chunks: no one block, nor the whole process, may
    # grow with a record (the target itself bounds what recovery holds at once). Its
    # inputs with a record of megabytes take a hundred times longer than the others:
    # they are chosen less often.
    options=()
    if [ "$target" = fuzz_recovery ]; then
        options=(-malloc_limit_mb=64 -rss_limit_mb=1024 -entropic_scale_per_exec_time=1)
    fi
    if "build/fuzz/fuzz/$target" "$work/$target" -max_len=4096 -timeout=10 "${options[@]}" \
        -max_total_time="$seconds" -artifact_prefix="$artifacts/$target-" \
        -print_final_stats=1 >"$log" 2>&1; then
        echo "$target: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log" | tail -n 1)," \
            "corpus $(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*' "$log" | tail -n 1)"
    else
        tail -n 40 "$log"
        echo "$target: FAILED after $(grep -o 'executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs" \
            "(input kept in $artifacts/)"
        status=1
    fi
done
exit $status
