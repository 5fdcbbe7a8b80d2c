#!/usr/bin/env bash
# Importing 50 camera photos of 24 megapixels (6000 x 4000; half baseline, half
# progressive JPEG) with the Solvenna Viewer against vipsthumbnail -s 768x512
# on the same files, run both as one process over all the photos and as one
# process per photo, as many at once as there are cores (xargs -P), the way a
# folder is best imported with it: wall time and peak resident memory
# (/usr/bin/time -v), on every core and on two (taskset -c 0,1, xargs -P 2).
# Each figure is the median of three rounds after a warm-up round, the three
# commands taking turns within a round; the ratio is to the faster vips. The
# photos are made once from Debian's wallpapers, upscaled with film grain for
# camera-like detail, and kept for later runs.
#
#   bash bench/viewer.sh BUILD_DIR
set -euo pipefail

build=$(realpath "${1:?usage: viewer.sh BUILD_DIR}")
viewer="$build/src/viewer/solvenna-viewer"
photos="$build/bench-photos"
runs=3

for tool in vips vipsthumbnail cjpeg /usr/bin/time taskset xargs nproc; do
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

# median of one kind of run: the median wall time and peak memory of the lines in "$out/NAME".
median() {
    local mid=$(((runs + 1) / 2))
    printf '%s %s\n' \
        "$(awk '{ print $1 }' "$out/$1" | sort -n | sed -n "${mid}p")" \
        "$(awk '{ print $2 }' "$out/$1" | sort -n | sed -n "${mid}p")"
}

mapfile -t files < <(ls "$photos"/*.jpg)
printf '%s\n' "${files[@]}" >"$out/files.txt"
ours=("$viewer" --dir "$out/run")
thumbnail=(vipsthumbnail -s 768x512 -o "$out/run/%s.jpg[Q=90]")

printf '\nImporting %d photos of 6000 x 4000 (half progressive): Solvenna Viewer against vipsthumbnail -s 768x512,\n' \
    "${#files[@]}"
printf 'one process for all photos (1 proc) and one per photo, one per core at once (xargs -P); ratio to the faster\n'
printf '%-12s %9s %12s %14s %7s %10s %13s %13s %7s\n' cores "viewer s" "vips 1proc s" "vips xargs s" ratio \
    "viewer MB" "vips 1proc MB" "vips xargs MB" ratio
for cores in all 2; do
    prefix=()
    parallel=$(nproc)
    if [ "$cores" = 2 ]; then
        prefix=(taskset -c 0,1)
        parallel=2
    fi
    perPhoto=(xargs -P "$parallel" -n 1 -d '\n' -a "$out/files.txt" "${thumbnail[@]}")
    : >"$out/ours" ; : >"$out/single" ; : >"$out/perphoto"
    # A warm-up round, then the rounds that count; within a round the three take turns.
    for round in $(seq 0 "$runs"); do
        o=$(measure "${prefix[@]}" "${ours[@]}" "${files[@]}")
        v=$(measure "${prefix[@]}" "${thumbnail[@]}" "${files[@]}")
        x=$(measure "${prefix[@]}" "${perPhoto[@]}")
        if [ "$round" -gt 0 ]; then
            echo "$o" >>"$out/ours"
            echo "$v" >>"$out/single"
            echo "$x" >>"$out/perphoto"
        fi
    done
    read -r ot om < <(median ours)
    read -r vt vm < <(median single)
    read -r xt xm < <(median perphoto)
    # Memory: /usr/bin/time gives the largest single process; xargs runs $parallel of them at once.
    awk -v c="$cores (-P $parallel)" -v ot="$ot" -v vt="$vt" -v xt="$xt" -v om="$om" -v vm="$vm" -v xm="$xm" 'BEGIN {
        best = vt < xt ? vt : xt
        printf "%-12s %9.2f %12.2f %14.2f %7.2f %10.1f %13.1f %13.1f %7.2f\n", c, ot, vt, xt, ot / best,
            om / 1024, vm / 1024, xm / 1024, om / vm }'
done
printf 'vips xargs MB is its largest process; up to -P of them run at once. The memory ratio is to vips 1proc.\n'
