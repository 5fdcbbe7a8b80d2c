#!/usr/bin/env bash
# Bootstraps the machine, builds everything and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash tools/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
