#!/usr/bin/env bash
# Builds the fuzz targets (the fuzz preset, clang with libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for SECONDS seconds, all side
# by side at the lowest priority, one process each.
#
#   bash tools/fuzz.sh [SECONDS] [TARGET...]    (default 60 seconds, every target)
#
# With 0 seconds each target only runs its seeds once: a quick check, for CI,
# that the targets build and the seeds still hold.
#
# Each target starts from its seed corpus fuzz/corpus/NAME/ and from what earlier
# runs found (build-fuzz/runs/NAME/corpus/); fuzz/NAME.dict, where there is one,
# is its dictionary. Inputs that crash, hang or exceed the memory limit land in
# build-fuzz/runs/NAME/findings/; libFuzzer's output in build-fuzz/runs/NAME/log.
# Ends with one line per target, and fails when any target found something.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

seconds=${1:-60}
shift || true
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
    echo "usage: bash tools/fuzz.sh [SECONDS] [TARGET...]" >&2
    exit 2
fi

bash tools/bootstrap.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
fi

# Options beyond the common ones. The image control may decode up to its
# 256 MB limit; any single allocation above that is a finding.
extra_options() {
    case "$1" in
    imageman) echo "-max_len=16384 -malloc_limit_mb=320" ;;
    jpegdiff) echo "-max_len=65536" ;;
    *) echo "-max_len=4096" ;;
    esac
}

# The targets' homes go to memory where there is some: the store's writes
# sync every file, which costs a disk access at each input.
scratch_root=/dev/shm
if [ ! -d "$scratch_root" ] || [ ! -w "$scratch_root" ]; then
    scratch_root="$here/build-fuzz"
fi
scratch=$(mktemp -d "$scratch_root/solvenna-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

pids=()
for name in "${targets[@]}"; do
    program="build-fuzz/fuzz/fuzz_$name"
    if [ ! -x "$program" ] || [ ! -d "fuzz/corpus/$name" ]; then
        echo "fuzz: no target $name" >&2
        exit 2
    fi
    run="build-fuzz/runs/$name"
    rm -rf "$run/findings"
    mkdir -p "$run/corpus" "$run/findings" "$scratch/$name"
    options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$run/findings/"
             $(extra_options "$name"))
    corpora=("fuzz/corpus/$name")
    if [ "$seconds" -eq 0 ]; then
        options+=(-runs=0)
    else
        options+=(-max_total_time="$seconds")
        corpora=("$run/corpus" "${corpora[@]}")
    fi
    if [ -f "fuzz/$name.dict" ]; then
        options+=(-dict="fuzz/$name.dict")
    fi
    TMPDIR="$scratch/$name" nice -n 19 "$program" "${options[@]}" "${corpora[@]}" >"$run/log" 2>&1 &
    pids+=($!)
done

if [ "$seconds" -eq 0 ]; then
    echo "fuzz: ${#targets[@]} target(s), each over its seeds once"
else
    echo "fuzz: ${#targets[@]} target(s) for $seconds s each, side by side"
fi
for pid in "${pids[@]}"; do
    wait "$pid" || true
done

status=0
printf '%-10s %10s %8s %6s %7s %7s %9s %8s  %s\n' target execs exec/s cov ft corpus slowest_s peak_mb findings
for name in "${targets[@]}"; do
    run="build-fuzz/runs/$name"
    stat() { sed -n "s/^stat::$1: *//p" "$run/log" | tail -1; }
    # The last status line ("#N DONE cov: C ft: F corp: U/..." or a pulse) holds the coverage.
    last=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$run/log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
    corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$last")
    findings=$(find "$run/findings" -type f | wc -l)
    printf '%-10s %10s %8s %6s %7s %7s %9s %8s  %s\n' "$name" "$(stat number_of_executed_units)" \
        "$(stat average_exec_per_sec)" "${cov:--}" "${ft:--}" "${corp:--}" "$(stat slowest_unit_time_sec)" \
        "$(stat peak_rss_mb)" "$findings"
    if [ "$findings" -gt 0 ]; then
        find "$run/findings" -type f | sed 's/^/    /'
        status=1
    fi
done
exit "$status"
