#!/usr/bin/env bash
# Importing 1,000, 4,000 and 9,999 small photos (64 x 48 JPEG, each with bytes
# of its own) into an empty image folder with the Solvenna Viewer, one process
# each: wall time and time per photo, the median of three rounds in which the
# three sizes take turns, with the time per photo against that of 1,000
# (target: within 1.5 x). The photos are made once into
# BUILD_DIR/bench-small-photos/ and kept for later runs.
#
#   bash bench/import.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:?usage: import.sh BUILD_DIR}")
viewer="$build/src/viewer/solvenna-viewer"
photos="$build/bench-small-photos"
runs=3
sizes=(1000 4000 9999)

for tool in cjpeg; do
    command -v "$tool" >/dev/null || { echo "import.sh: $tool is missing (bash tools/bootstrap.sh)" >&2; exit 1; }
done

if [ "$(ls "$photos" 2>/dev/null | wc -l)" -ne 9999 ]; then
    echo "import.sh: making 9,999 small photos in $photos (once)" >&2
    rm -rf "$photos" "$photos.tmp"
    mkdir -p "$photos.tmp"
    # Noise, so that the picture is no trivial JPEG; a number after the end of the image makes each photo another.
    { printf 'P6\n64 48\n255\n'; head -c $((64 * 48 * 3)) /dev/urandom; } >"$photos.tmp/base.ppm"
    cjpeg -quality 90 -outfile "$photos.tmp/base.jpg" "$photos.tmp/base.ppm"
    base=$(cat "$photos.tmp/base.jpg" | base64 -w0)
    for i in $(seq -w 1 9999); do
        { base64 -d <<<"$base"; printf '%s' "$i"; } >"$photos.tmp/photo$i.jpg"
    done
    rm "$photos.tmp/base.ppm" "$photos.tmp/base.jpg"
    mv "$photos.tmp" "$photos"
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
mapfile -t files < <(ls "$photos"/*.jpg)

printf '\nImporting small photos into an empty image folder (one process, every core): the median of %d rounds\n' "$runs"
printf '%-8s %10s %14s %10s\n' photos seconds "ms per photo" "vs 1,000"
for n in "${sizes[@]}"; do : >"$out/$n"; done
for round in $(seq 1 "$runs"); do
    for n in "${sizes[@]}"; do
        rm -rf "$out/images"
        mkdir "$out/images"
        start=$(date +%s.%N)
        "$viewer" --dir "$out/images" -- "${files[@]:0:$n}" >"$out/stdout" 2>"$out/stderr" || {
            echo "import.sh: the viewer failed on $n photos" >&2
            cat "$out/stderr" >&2
            exit 1
        }
        end=$(date +%s.%N)
        stored=$(ls "$out/images" | grep -c '\.SVB$')
        [ "$stored" -eq "$n" ] || { echo "import.sh: $stored pictures of $n photos" >&2; exit 1; }
        awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }' >>"$out/$n"
    done
done
first=""
for n in "${sizes[@]}"; do
    t=$(sort -n "$out/$n" | sed -n "$(((runs + 1) / 2))p")
    per=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.4f", t * 1000 / n }')
    [ -n "$first" ] || first=$per
    awk -v n="$n" -v t="$t" -v p="$per" -v f="$first" 'BEGIN { printf "%-8s %10.2f %14.3f %10.2f\n", n, t, p, p / f }'
done
