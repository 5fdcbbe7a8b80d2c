#!/usr/bin/env bash
# The codec's long fuzz run: the own progressive decoder against libjpeg
# (jpegdiff) and its own checks (jpegprogressive), for SECONDS seconds each,
# side by side (tools/fuzz.sh). A run that passes writes the digest of the
# codec's files it ran on into fuzz/codec-run.digest; commit that file with
# them.
#
#   bash tools/fuzz-codec.sh [SECONDS]              (default 600: ten minutes)
#   bash tools/fuzz-codec.sh --if-changed [SECONDS] (only when the codec's files differ from the digest; CI)
#   bash tools/fuzz-codec.sh 86400                  (a day)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if_changed=false
if [ "${1:-}" = "--if-changed" ]; then
    if_changed=true
    shift
fi
seconds=${1:-600}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
    echo "usage: bash tools/fuzz-codec.sh [--if-changed] [SECONDS]" >&2
    exit 2
fi

record=fuzz/codec-run.digest
# The codec: what it decodes with, and what the long run holds it to.
codec_files() {
    git ls-files -- 'src/jpeg/jpeg*' ':!src/jpeg/jpeg.h' 'src/jpeg/areashrink.*' \
        'fuzz/fuzz_jpegdiff.cpp' 'fuzz/fuzz_jpegprogressive.cpp' 'fuzz/jpegdiff.dict' \
        'tests/components/jpegmaker.*' | LC_ALL=C sort
}
digest() {
    codec_files | while read -r file; do
        printf '%s  %s\n' "$(sha256sum <"$file" | cut -d' ' -f1)" "$file"
    done | sha256sum | cut -d' ' -f1
}

now=$(digest)
if $if_changed && [ -f "$record" ] && [ "$(cat "$record")" = "$now" ]; then
    echo "fuzz-codec: the codec's files are as at the last passing long run ($now); not run"
    exit 0
fi
echo "fuzz-codec: $seconds s each on the codec's files $now"
bash tools/fuzz.sh "$seconds" jpegdiff jpegprogressive
echo "$now" >"$record"
echo "fuzz-codec: passed; $record updated"
