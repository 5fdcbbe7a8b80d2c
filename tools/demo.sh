#!/usr/bin/env bash
# Shows Solvenna on this machine in one command: installs what is missing,
# builds, lays out a demo Solvenna home in DIR (default ./demo of the source
# tree) with ten photographs made into pictures by the Solvenna Viewer and five
# soundtracks on a CD folder, and runs the screen saver full-screen on
# $DISPLAY; a click, a few keys or mouse movements end it. Without a display
# it runs under Xvfb and saves screenshots of the show in DIR/screenshots.
#
#   bash tools/demo.sh [DIR]
#
# The setup dialog on the same home: SOLVENNA_HOME=DIR build/src/app/sssolven /c
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
home=$(realpath -m "${1:-$repo/demo}")
marker="$home/.solvenna-demo"

# Never lay a demo over a real home, nor over a folder that holds anything else.
own_home=$(realpath -m "${XDG_DATA_HOME:-$HOME/.local/share}/solvenna")
if [ "$home" = "$own_home" ] || [ "$home" = "/" ] || [ "$home" = "$(realpath -m "$HOME")" ]; then
    echo "demo: $home is not a folder for a demo; name another one" >&2
    exit 2
fi
if [ -e "$home" ] && [ ! -e "$marker" ] && [ -n "$(ls -A "$home" 2>/dev/null)" ]; then
    echo "demo: $home exists and is not a demo home; name an empty or new folder" >&2
    exit 2
fi

echo "demo: installing what is missing and building"
bash "$repo/tools/bootstrap.sh"
cd "$repo"
cmake --preset default >/dev/null
cmake --build --preset default -j8 --target sssolven solvenna-viewer >/dev/null
saver="$repo/build/src/app/sssolven"
viewer="$repo/build/src/viewer/solvenna-viewer"

# The instance lock and the desktop's saver state need a private runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR="$home/run"
fi

echo "demo: laying out $home"
if [ -e "$marker" ]; then
    rm -rf "${home:?}/c" "${home:?}/d" "${home:?}/screenshots"
fi
mkdir -p "$home/c/WINDOWS" "$home/c/SOLVENNA/IMAGES" "$home/d/Sound"
touch "$marker"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

crlf() { sed 's/$/\r/'; }

# The settings file: no value may hold a key word (SOUND, STYLE, SPEED), the
# reader matches keys anywhere in a line.
crlf >"$home/c/WINDOWS/Solvenna.ini" <<'EOF'
[Solvenna]
IMG_DIR=C:\SOLVENNA\IMAGES\
MAIN_DIR=C:\SOLVENNA\
CD_DIR=D:\
STYLE=0
SPEED=7
SOUND=1
FILL_SCREEN=1
EOF
crlf >"$home/c/WINDOWS/system.ini" <<'EOF'
[boot]
scrnsave.exe=C:\WINDOWS\SSSOLVEN.SCR
EOF
crlf >"$home/c/WINDOWS/win.ini" <<'EOF'
[windows]
ScreenSaveActive=1
ScreenSaveTimeOut=300
EOF
ln -sf "$saver" "$home/c/WINDOWS/SSSOLVEN.SCR"
cp "$repo/data/SOLVENNA.HLP" "$home/c/SOLVENNA/SOLVENNA.HLP"

# Photographs from Debian's mate-backgrounds; the portraits are cut, losslessly,
# from the middle of landscape ones.
nature=/usr/share/backgrounds/mate/nature
photos=$(mktemp -d)
trap 'rm -rf "$photos"' EXIT
portrait() { # name left: a 1066 x 1600 portrait from a 2560 x 1600 photo
    jpegtran -copy all -crop "1066x1600+$2+0" -outfile "$photos/$1-portrait.jpg" "$nature/$1.jpg"
}
portrait LadyBird 1180
portrait Garden 1000
portrait TwoWings 1000
order=("$nature/Dune.jpg" "$photos/LadyBird-portrait.jpg" "$nature/FreshFlower.jpg"
       "$photos/Garden-portrait.jpg" "$nature/Storm.jpg" "$nature/Aqua.jpg"
       "$photos/TwoWings-portrait.jpg" "$nature/YellowFlower.jpg" "$nature/RainDrops.jpg"
       "$nature/Blinds.jpg")
# The viewer finds the image folder through the settings of the demo home.
SOLVENNA_HOME="$home" "$viewer" "${order[@]}"
(cd "$home/c/SOLVENNA/IMAGES" && ls SLV*.SVB | sed 's/\.SVB$//' | crlf >Solvenna.dat)

echo "demo: making the soundtracks"
bash "$repo/tools/soundtracks.sh" "$home/d/Sound"
# The saver plays its own copy of the chosen track (SOUND=1), as the setup dialog leaves it.
cp "$home/d/Sound/Track1.wav" "$home/c/SOLVENNA/IMAGES/SndTrack.Wav"

echo "demo: the setup dialog on this home: SOLVENNA_HOME=$home $saver /c"

# Without a sound card (and no sound server to play through) the default audio
# driver only prints ALSA's errors: the show then runs without sound.
sound_output() {
    grep -qs '^ *[0-9]' /proc/asound/cards && return 0
    local run="${XDG_RUNTIME_DIR:-/run/user/$(id -u)}"
    [ -S "$run/pulse/native" ] || [ -S "$run/pipewire-0" ]
}
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! sound_output; then
    echo "demo: no sound card here; the show runs without its soundtrack"
    export SDL_AUDIODRIVER=dummy
fi

if [ -n "${DISPLAY:-}" ]; then
    echo "demo: starting the screen saver on $DISPLAY; a click, a few keys or mouse movements end it"
    SOLVENNA_HOME="$home" "$saver"
    exit 0
fi

# No display: a private Xvfb, screenshots while the show runs, then input ends it.
shots="$home/screenshots"
mkdir -p "$shots"
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.05
done
display=":$(head -n1 "$displayfile")"
rm -f "$displayfile"
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$photos"
}
trap cleanup EXIT
echo "demo: no display; running the show on Xvfb $display"

SOLVENNA_HOME="$home" DISPLAY="$display" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy \
    SOLVENNA_TRACE="$shots/trace.jsonl" "$saver" &
show=$!

# Each of the first four pictures twice: while it is revealed, and once it stands.
# The trace tells when the show has placed a picture.
snap() {
    xwd -root -silent -display "$display" | convert-im6.q16 xwd:- "$shots/$1.png"
    shot=$((shot + 1))
}
shot=0
for n in 1 2 3 4; do
    for _ in $(seq 300); do
        [ "$(cat "$shots/trace.jsonl" 2>/dev/null | grep -c '"ev":"picture"')" -ge "$n" ] && break
        kill -0 "$show" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$show" 2>/dev/null || break
    sleep 0.2
    snap "picture-$n-revealing"
    sleep 1.5
    snap "picture-$n"
done

if kill -0 "$show" 2>/dev/null; then
    # As a user would: a click on the black border ends the show.
    DISPLAY="$display" xdotool mousemove 4 4 click 1 || true
    for _ in $(seq 50); do
        kill -0 "$show" 2>/dev/null || break
        sleep 0.1
    done
    kill "$show" 2>/dev/null || true
fi
wait "$show" 2>/dev/null || true
if [ "$shot" -eq 0 ]; then
    echo "demo: the saver ended before it showed a picture; its trace is $shots/trace.jsonl" >&2
    exit 1
fi
echo "demo: $shot screenshots of the show in $shots"
