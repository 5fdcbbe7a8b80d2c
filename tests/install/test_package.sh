#!/usr/bin/env bash
# Makes the Debian package of the build tree with cpack and checks it.
#   test_package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
# Debug and sanitizer builds have none of Debian's hardening, which lintian asks for.
options=()
cache="$build/CMakeCache.txt"
if ! grep -qE '^CMAKE_BUILD_TYPE:[A-Z]+=(Release|RelWithDebInfo|MinSizeRel)$' "$cache" \
    || grep -qE '^CMAKE_CXX_FLAGS:[A-Z]+=.*sanitize' "$cache"; then
    options+=(--no-lintian)
fi
bash "$source/tools/check-package.sh" "$out"/solvenna_*.deb "${options[@]}"
