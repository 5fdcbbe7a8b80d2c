#!/usr/bin/env bash
# Importing 50 camera photos of 24 megapixels (6000 x 4000; half baseline, half
# progressive JPEG) with the Solvenna Viewer against vipsthumbnail -s 768x512
# on the same files: wall time and peak resident memory (/usr/bin/time -v), on
# every core and on two (taskset -c 0,1). Each figure is the median of three
# runs after a warm-up; the photos are made once from Debian's wallpapers,
# upscaled with film grain for camera-like detail, and kept for later runs.
#
#   bash bench/viewer.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:?usage: viewer.sh BUILD_DIR}")
viewer="$build/src/viewer/solvenna-viewer"
photos="$build/bench-photos"
runs=3

for tool in vips vipsthumbnail cjpeg /usr/bin/time taskset; do
    command -v "$tool" >/dev/null || { echo "viewer.sh: $tool is missing (bash tools/bootstrap.sh)" >&2; exit 1; }
done

make_photos() {
    local sources=(/usr/share/backgrounds/mate/nature/*.jpg)
    [ -e "${sources[0]}" ] || { echo "viewer.sh: no photos in /usr/share/backgrounds/mate/nature" >&2; exit 1; }
    mkdir -p "$photos.tmp"
    local i
    for i in $(seq 1 50); do
        echo "$i ${sources[$(((i - 1) % ${#sources[@]}))]}"
    done | nice -n 19 xargs -P 8 -L 1 bash -c '
        set -euo pipefail
        i=$0 src=$1 dir='"$photos.tmp"'
        work=$(mktemp -d); trap "rm -rf $work" EXIT
        # Upscale to cover 6000 x 4000, a different crop and turn for each photo, then grain.
        vips thumbnail "$src" "$work/big.v" 6000 --height 4000 --size force
        if [ $((i % 2)) -eq 0 ]; then vips flip "$work/big.v" "$work/f.v" horizontal; mv "$work/f.v" "$work/big.v"; fi
        vips gaussnoise "$work/noise.v" 6000 4000 --sigma $((4 + i % 5)) --mean 0
        vips add "$work/big.v" "$work/noise.v" "$work/grain.v"
        vips cast "$work/grain.v" "$work/photo.ppm" uchar
        name=$(printf "photo%02d" "$i")
        if [ $((i % 2)) -eq 0 ]; then
            cjpeg -quality 92 -progressive -outfile "$dir/$name-progressive.jpg" "$work/photo.ppm"
        else
            cjpeg -quality 92 -optimize -outfile "$dir/$name-baseline.jpg" "$work/photo.ppm"
        fi
    '
    mv "$photos.tmp" "$photos"
}

if [ "$(ls "$photos" 2>/dev/null | wc -l)" -ne 50 ]; then
    echo "viewer.sh: making 50 photos of 6000 x 4000 in $photos (once)" >&2
    rm -rf "$photos" "$photos.tmp"
    make_photos
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# measure PREFIX... -- COMMAND...: prints "seconds kilobytes" of one run.
measure() {
    rm -rf "$out/run"
    mkdir -p "$out/run"
    /usr/bin/time -v -o "$out/time.txt" "$@" >/dev/null 2>"$out/stderr.txt" || {
        echo "viewer.sh: failed: $*" >&2
        cat "$out/stderr.txt" >&2
        exit 1
    }
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i] }
        /Maximum resident set size/ { kb = $2 }
        END { printf "%.3f %d\n", s, kb }' "$out/time.txt"
}

# median COMMAND...: the median wall time and the median peak memory of the runs.
median() {
    measure "$@" >/dev/null # warm-up: both tools then read the photos from the page cache
    local i results=()
    for i in $(seq "$runs"); do
        results+=("$(measure "$@")")
    done
    local mid=$(((runs + 1) / 2))
    printf '%s %s\n' \
        "$(printf '%s\n' "${results[@]}" | awk '{ print $1 }' | sort -n | sed -n "${mid}p")" \
        "$(printf '%s\n' "${results[@]}" | awk '{ print $2 }' | sort -n | sed -n "${mid}p")"
}

mapfile -t files < <(ls "$photos"/*.jpg)
ours=("$viewer" --dir "$out/run")
theirs=(vipsthumbnail -s 768x512 -o "$out/run/%s.jpg[Q=90]")

printf '\nImporting %d photos of 6000 x 4000 (half progressive): Solvenna Viewer against vipsthumbnail -s 768x512\n' \
    "${#files[@]}"
printf '%-12s %10s %10s %8s %12s %12s %8s\n' cores "viewer s" "vips s" ratio "viewer MB" "vips MB" ratio
for cores in all 2; do
    prefix=()
    [ "$cores" = 2 ] && prefix=(taskset -c 0,1)
    read -r ot om < <(median "${prefix[@]}" "${ours[@]}" "${files[@]}")
    read -r vt vm < <(median "${prefix[@]}" "${theirs[@]}" "${files[@]}")
    awk -v c="$cores" -v ot="$ot" -v vt="$vt" -v om="$om" -v vm="$vm" 'BEGIN {
        printf "%-12s %10.2f %10.2f %8.2f %12.1f %12.1f %8.2f\n", c, ot, vt, ot / vt, om / 1024, vm / 1024, om / vm }'
done
