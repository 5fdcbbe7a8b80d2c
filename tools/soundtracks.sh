#!/usr/bin/env bash
# Makes the five soundtracks of the Solvenna CD with sox: Track1.wav to
# Track5.wav in the folder given (created if needed). Plucked strings and soft
# pads, 16-bit mono wave files of 20 seconds to a minute each.
#
#   bash tools/soundtracks.sh OUTDIR
set -euo pipefail

out=${1:?usage: soundtracks.sh OUTDIR}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rate=44100
fmt=(-r "$rate" -b 16 -e signed-integer)

# seg NAME DURATION SPACING NOTE... : the notes plucked one after another,
# SPACING seconds apart (0.015 sounds as a strum), ringing for DURATION.
seg() {
    local name=$1 dur=$2 spacing=$3
    shift 3
    [ -f "$work/$name.wav" ] && return 0
    local synth=() delays=() i=0
    for n in "$@"; do
        synth+=(pl "$n")
        delays+=("$(awk -v i="$i" -v s="$spacing" 'BEGIN { printf "%.3f", i * s }')")
        i=$((i + 1))
    done
    sox -r "$rate" -n "${fmt[@]}" "$work/$name.wav" synth "$dur" "${synth[@]}" delay "${delays[@]}" \
        remix - gain -6 fade 0 "$dur" 0.05 trim 0 "$dur"
}

# pad NAME DURATION NOTE... : a soft sustained chord that swells in and out.
pad() {
    local name=$1 dur=$2
    shift 2
    [ -f "$work/$name.wav" ] && return 0
    local synth=()
    for n in "$@"; do
        synth+=(sine "$n")
    done
    sox -r "$rate" -n "${fmt[@]}" "$work/$name.wav" synth "$dur" "${synth[@]}" remix - gain -6 \
        tremolo 0.4 25 fade h 1.2 "$dur" 1.2
}

# track FILE EFFECT... < list of segment names: joins the segments and finishes the mix.
track() {
    local file=$1
    shift
    local parts=()
    while read -r name; do
        [ -n "$name" ] && parts+=("$work/$name.wav")
    done
    sox "${parts[@]}" "${fmt[@]}" "$work/joined.wav"
    sox "$work/joined.wav" "${fmt[@]}" "$out/$file" "$@" fade 0 "$(soxi -D "$work/joined.wav")" 1.5 norm -3
}

# Track 1, Hawaiian Luau: a ukulele strumming C, A minor, F and G, down-down-up.
luau_chords=("G4 C4 E4 C5" "A4 C4 E4 A4" "A4 C4 F4 A4" "G4 D4 G4 B4")
for c in 0 1 2 3; do
    read -r -a notes <<<"${luau_chords[$c]}"
    seg "luau${c}d" 0.5 0.012 "${notes[@]}"
    seg "luau${c}u" 0.25 0.012 "${notes[3]}" "${notes[2]}" "${notes[1]}" "${notes[0]}"
    seg "luau${c}b" 0.5 0.012 "${notes[1]%?}3" "${notes[@]}"
done
for _ in 1 2 3; do
    for c in 0 1 2 3; do
        for _ in 1 2; do
            printf '%s\n' "luau${c}b" "luau${c}d" "luau${c}u" "luau${c}u" "luau${c}d" "luau${c}u"
        done
    done
done | track Track1.wav reverb 30

# Track 2, Shark Attack: the low E and F creeping closer, then an E minor swell.
{
    for d in 0.9 0.9 0.8 0.8 0.6 0.6 0.5 0.5 0.4 0.4 0.3 0.3 0.3 0.3 0.25 0.25 0.25 0.25 0.2 0.2 0.2 0.2 0.2 0.2; do
        seg "sharkE$d" "$d" 0 E2
        seg "sharkF$d" "$d" 0 F2
        printf '%s\n' "sharkE$d" "sharkF$d"
    done
    seg sharkhit 3 0.02 E2 B2 E3 G3 B3 E4
    pad sharkpad 6 E2 B2 G3 E4
    printf '%s\n' sharkhit sharkpad
} | track Track2.wav gain -6 bass +6 reverb 40

# Track 3, Sunrise Stroll: slow ringing arpeggios over G, E minor, C and D.
stroll_chords=("G2 D3 G3 B3 D4 B3 G3 D3" "E2 B2 E3 G3 B3 G3 E3 B2" "C3 G3 C4 E4 G4 E4 C4 G3" "D3 A3 D4 F#4 A4 F#4 D4 A3")
for c in 0 1 2 3; do
    read -r -a notes <<<"${stroll_chords[$c]}"
    seg "stroll$c" 2.4 0.3 "${notes[@]}"
done
for _ in 1 2 3 4; do
    printf 'stroll%s\n' 0 1 2 3
done | track Track3.wav reverb 60

# Track 4, Surfs Up: a quick picked riff in E with surf-guitar tremolo, over the sound of waves.
riff=(E3 E3 G3 A3 B3 A3 G3 E3 D3 D3 F#3 G3 A3 G3 F#3 D3)
for i in "${!riff[@]}"; do
    seg "surf$i" 0.18 0 "${riff[$i]}" "${riff[$i]%?}4"
done
{
    for _ in 1 2 3 4 5 6; do
        for i in "${!riff[@]}"; do
            echo "surf$i"
        done
    done
} | track surfriff.wav tremolo 9 35 reverb 30
length=$(soxi -D "$out/surfriff.wav")
sox -r "$rate" -n "${fmt[@]}" "$work/waves.wav" synth "$length" brownnoise tremolo 0.12 80 vol 0.15
sox -m "$out/surfriff.wav" "$work/waves.wav" "${fmt[@]}" "$out/Track4.wav" fade 0 "$length" 1.5 norm -3
rm -f "$out/surfriff.wav"

# Track 5, Solvenna: calm swelling pads, C major seven, A minor, F major seven, G.
pad sol0 4 C3 G3 E4 B4
pad sol1 4 A2 E3 C4 G4
pad sol2 4 F2 C3 A3 E4
pad sol3 4 G2 D3 B3 D4
for _ in 1 2; do
    printf 'sol%s\n' 0 1 2 3
done | track Track5.wav reverb 50
