#!/usr/bin/env bash
# Runs scripts/check_layers.sh on the fixture tree FIXTURE and passes when it reports
# exactly the lines marked "// reported" there, as FILE:LINE, and exits 1 when there
# are any of them, 0 when there are none.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fixture=$here/$1

output=$(bash "$here/../../scripts/check_layers.sh" "$fixture")
status=$?
printf '%s\n' "$output"
reported=$(printf '%s\n' "$output" | cut -d: -f1,2 | grep -v '^$' | sort)
expected=$(cd "$fixture" && grep -rn '// reported$' . | cut -d: -f1,2 | sed 's|^\./||' | sort)
expectedStatus=0
if [ -n "$expected" ]; then expectedStatus=1; fi

failed=0
if [ "$status" -ne "$expectedStatus" ]; then
    echo "exit status $status, expected $expectedStatus"
    failed=1
fi
if [ "$reported" != "$expected" ]; then
    echo "reported lines differ from the marked ones (< reported, > marked):"
    diff <(printf '%s\n' "$reported") <(printf '%s\n' "$expected")
    failed=1
fi
exit $failed
