#!/usr/bin/env bash
# Builds everything with AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer (the asan preset) and runs every test under them. A report from
# any process, also from a program that a test starts and whose exit code it
# does not look at, fails the run.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash tools/bootstrap.sh
cmake --preset asan >/dev/null
cmake --build --preset asan

# Reports go to files, one per reporting process, so that none can be lost in
# the output of a test that passed. The test preset adds the other options.
logs="$here/build-asan/sanitizer-reports"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="log_path=$logs/asan"
export UBSAN_OPTIONS="log_path=$logs/ubsan"

status=0
ctest --preset asan || status=$?

reports=("$logs"/*)
if [ -e "${reports[0]}" ]; then
    for report in "${reports[@]}"; do
        echo "==== sanitizer report ${report#"$here"/}"
        cat "$report"
    done
    echo "sanitize: ${#reports[@]} sanitizer report(s)" >&2
    status=1
fi
exit "$status"
