#!/bin/sh
# Builds the benchmarks with the release preset and prints their tables.
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target solvenna_bench solvenna_saver_bench solvenna-viewer >/dev/null
QT_QPA_PLATFORM=offscreen ./build-release/bench/solvenna_bench
cmake --build --preset release --target solvenna_bench_setup >/dev/null
QT_QPA_PLATFORM=offscreen ./build-release/bench/solvenna_bench_setup
echo
./build-release/bench/solvenna_saver_bench
bash bench/viewer.sh build-release
bash bench/import.sh build-release
