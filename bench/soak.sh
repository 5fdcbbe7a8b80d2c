#!/bin/sh
# The soak benchmark (minutes, not part of bench/run.sh): the built saver on
# Xvfb through CHANGES whole-picture changes and WIPES wiped ones with the
# soundtrack looping, then the peak memory of shows with bad pictures.
# Usage: bash bench/soak.sh [CHANGES [WIPES]]   (defaults 1000 and 100)
set -eu
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release --target solvenna_soak >/dev/null
nice -n 19 ./build-release/bench/solvenna_soak "$@"
