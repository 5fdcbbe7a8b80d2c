#!/usr/bin/env bash
# Makes the Debian package of the build tree with cpack and checks it.
#   test_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
bash "$source/tools/check-package.sh" "$out"/solvenna_*.deb
