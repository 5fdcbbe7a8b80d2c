#!/usr/bin/env bash
# Importing 50 camera photos of 24 megapixels (6000 x 4000; half baseline, half
# progressive JPEG) with the Solvenna Viewer, with its high-resolution copies
# and without (--no-copies), against vipsthumbnail -s 768x512 on the same
# files, run both as one process over all the photos and as one process per
# photo, as many at once as there are cores (xargs -P), the way a folder is
# best imported with it: wall time and peak resident memory (/usr/bin/time
# -v), on every core and on two (taskset -c 0,1, xargs -P 2). Each figure is
# the median of three rounds after a warm-up round, the four commands taking
# turns within a round; the ratio is to the faster vips, the memory ratio to
# the vips processes that run at once together. Then the detail each keeps in
# the picture and the preview of three photos (bench/detail.py). The photos
# are made once from Debian's wallpapers, upscaled with film grain for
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
plain=("$viewer" --no-copies --dir "$out/run")
thumbnail=(vipsthumbnail -s 768x512 -o "$out/run/%s.jpg[Q=90]")

printf '\nImporting %d photos of 6000 x 4000 (half progressive): Solvenna Viewer with its copies (.SVH) and without\n' \
    "${#files[@]}"
printf '(--no-copies) against vipsthumbnail -s 768x512, one process for all photos (1 proc) and one per photo, one per\n'
printf 'core at once (xargs -P). Time ratios are to the faster vips; "copies" is with copies against without.\n'
printf '%-12s %9s %9s %9s %9s %7s %7s %7s\n' cores "viewer s" "no-cp s" "vips1 s" "xargs s" ratio "no-cp" copies
for cores in all 2; do
    prefix=()
    parallel=$(nproc)
    if [ "$cores" = 2 ]; then
        prefix=(taskset -c 0,1)
        parallel=2
    fi
    perPhoto=(xargs -P "$parallel" -n 1 -d '\n' -a "$out/files.txt" "${thumbnail[@]}")
    : >"$out/ours" ; : >"$out/plain" ; : >"$out/single" ; : >"$out/perphoto"
    # A warm-up round, then the rounds that count; within a round the four take turns.
    for round in $(seq 0 "$runs"); do
        o=$(measure "${prefix[@]}" "${ours[@]}" "${files[@]}")
        p=$(measure "${prefix[@]}" "${plain[@]}" "${files[@]}")
        v=$(measure "${prefix[@]}" "${thumbnail[@]}" "${files[@]}")
        x=$(measure "${prefix[@]}" "${perPhoto[@]}")
        if [ "$round" -gt 0 ]; then
            echo "$o" >>"$out/ours"
            echo "$p" >>"$out/plain"
            echo "$v" >>"$out/single"
            echo "$x" >>"$out/perphoto"
        fi
    done
    read -r ot om < <(median ours)
    read -r pt pm < <(median plain)
    read -r vt vm < <(median single)
    read -r xt xm < <(median perphoto)
    awk -v c="$cores (-P $parallel)" -v ot="$ot" -v pt="$pt" -v vt="$vt" -v xt="$xt" 'BEGIN {
        best = vt < xt ? vt : xt
        printf "%-12s %9.2f %9.2f %9.2f %9.2f %7.2f %7.2f %7.2f\n", c, ot, pt, vt, xt, ot / best, pt / best, ot / pt }'
    # Memory: /usr/bin/time gives the largest single process; xargs runs $parallel of them at once.
    awk -v c="$cores (-P $parallel)" -v p="$parallel" -v om="$om" -v pm="$pm" -v vm="$vm" -v xm="$xm" 'BEGIN {
        together = p * xm
        printf "%-12s peak MB: viewer %.1f, no-copies %.1f, vips 1proc %.1f, vips xargs %.1f each, %.1f together;" \
            " viewer / together %.2f, no-copies / together %.2f\n", c, om / 1024, pm / 1024, vm / 1024, xm / 1024,
            together / 1024, om / together, pm / together }' >>"$out/memory.txt"
done
cat "$out/memory.txt"
printf '"together" is -P times the largest vips process, those that run at once.\n'

# Detail: the variance of the Laplacian of each picture and preview against the photo resized with Lanczos.
if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    printf '\nDetail kept (variance of the Laplacian against a Lanczos resize of the photo; 1.0 is as sharp as Lanczos)\n'
    printf '%-28s %9s %9s %9s %9s %9s\n' photo "viewer" "no-cp" "vips" "viewer pv" "vips pv"
    for photo in "${files[@]:0:3}"; do
        rm -rf "$out/run" "$out/plain-run" "$out/vips"
        mkdir -p "$out/run" "$out/plain-run" "$out/vips"
        "$viewer" --dir "$out/run" "$photo" >/dev/null 2>&1
        "$viewer" --no-copies --dir "$out/plain-run" "$photo" >/dev/null 2>&1
        vipsthumbnail -s 768x512 -o "$out/vips/%s.jpg[Q=90]" "$photo"
        vipsthumbnail -s 168x112 -o "$out/vips/%s-preview.jpg[Q=90]" "$photo"
        base=$(basename "$photo" .jpg)
        mapfile -t kept < <(/usr/bin/python3 "$(dirname "$0")/detail.py" "$photo" "$out/run/SLV0001.SVB" \
            "$out/plain-run/SLV0001.SVB" "$out/vips/$base.jpg" "$out/run/SLV0001.PRV" "$out/vips/$base-preview.jpg")
        printf '%-28s %9s %9s %9s %9s %9s\n' "$base" "${kept[@]}"
    done
else
    echo "viewer.sh: no Pillow for /usr/bin/python3 (python3-pil); the detail rows are left out" >&2
fi
