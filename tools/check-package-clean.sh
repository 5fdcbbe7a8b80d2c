#!/usr/bin/env bash
# Installs a Solvenna Debian package on a fresh, minimal Debian 12 (a
# debootstrapped chroot), as on a new machine: apt must find every dependency
# from the package's own Depends. Then, inside it, as a new user would: lays
# out a Solvenna home and imports a photograph in one step
# (solvenna-setup-home --photos), chooses the CD's first soundtrack as the
# setup dialog's OK does (its copy SndTrack.Wav in the image folder, SOUND=1)
# and lets the idle runner start the installed saver on an Xvfb screen of this
# machine. SDL writes the saver's sound to a file (its disk driver): the check
# fails unless the soundtrack played and that file holds sound. A screenshot
# of the show goes to OUT. Needs root.
#
#   bash tools/check-package-clean.sh PACKAGE.deb [OUT]
#
# SOLVENNA_CHROOT=DIR reuses (or keeps) a chroot in DIR instead of a new one.
# The Debian mirror is the one this machine's apt uses for bookworm
# (deb.debian.org when none is found); SOLVENNA_MIRROR=URL names another.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ ! -f "$1" ] || [[ "${2:-}" == *.deb ]]; then
    echo "check-package-clean: give one package and at most an output folder" \
        "(usage: bash tools/check-package-clean.sh PACKAGE.deb [OUT])" >&2
    exit 2
fi
deb=$(realpath "$1")
out=$(realpath -m "${2:-solvenna-clean-check}")
mkdir -p "$out"
[ "$(id -u)" -eq 0 ] || { echo "check-package-clean: needs root (chroot, mount)" >&2; exit 2; }
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null

root=${SOLVENNA_CHROOT:-$(mktemp -d /tmp/solvenna-clean-XXXXXX)}
# The root folder of the new system, which its user must be able to enter (mktemp makes it 0700).
mkdir -p "$root"
chmod 755 "$root"
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    umount "$root/tmp/.X11-unix" 2>/dev/null || true
    umount "$root/proc" 2>/dev/null || true
    # --one-file-system: never into a mount that is still there (the host's X sockets).
    [ -z "${SOLVENNA_CHROOT:-}" ] && rm -rf --one-file-system "$root"
    return 0
}
trap cleanup EXIT

# The mirror this machine's apt fetches bookworm from (one-line or deb822 sources).
mirror=${SOLVENNA_MIRROR:-$({ cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    awk '/^deb[ \t]/ && $0 ~ /[ \t]bookworm[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) { print $i; exit } }
         /^URIs:/ { uri = $2 } /^Suites:/ && uri != "" && $0 ~ /[ \t]bookworm([ \t]|$)/ { print uri; exit }')}
mirror=${mirror:-http://deb.debian.org/debian}
if [ ! -e "$root/etc/debian_version" ]; then
    echo "check-package-clean: making a minimal Debian 12 in $root from $mirror"
    debootstrap --variant=minbase bookworm "$root" "$mirror" >"$out/debootstrap.log" 2>&1 ||
        { tail -5 "$out/debootstrap.log" >&2; echo "check-package-clean: debootstrap failed" >&2; exit 1; }
fi
cp "$deb" "$root/tmp/solvenna.deb"
photo=/usr/share/backgrounds/mate/nature/Dune.jpg
[ -f "$photo" ] || { echo "check-package-clean: $photo is missing (Debian's mate-backgrounds)" >&2; exit 2; }
cp "$photo" "$root/tmp/photo.jpg"
# The programs find themselves (and what they install beside them) through /proc, as on any machine.
mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"

echo "check-package-clean: installing the package with apt"
chroot "$root" /bin/sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/solvenna.deb' \
    >"$out/apt.log" 2>&1 || { tail -20 "$out/apt.log" >&2; echo "check-package-clean: apt cannot install the package" >&2; exit 1; }

# A user of that machine, not root.
user=solvenna-user
chroot "$root" id -u "$user" >/dev/null 2>&1 || chroot "$root" useradd --create-home --shell /bin/sh "$user"
uid=$(chroot "$root" id -u "$user")
gid=$(chroot "$root" id -g "$user")

# An X screen of this machine, reached through its socket.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$displayfile" ] && break
    sleep 0.05
done
display=":$(head -n1 "$displayfile")"
rm -f "$displayfile"
mkdir -p "$root/tmp/.X11-unix"
mountpoint -q "$root/tmp/.X11-unix" || mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

# Left over from an earlier run in a kept chroot.
rm -rf "$root/tmp/run" "$root/tmp/trace.jsonl" "$root/tmp/sound.raw" "$root/tmp/idle.pid" "$root/home/$user/.local/share/solvenna"

echo "check-package-clean: $user's first run, on $display"
chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME="/home/$user" USER="$user" \
    DISPLAY="$display" XDG_RUNTIME_DIR=/tmp/run SOLVENNA_TRACE=/tmp/trace.jsonl \
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/tmp/sound.raw /bin/sh -c '
set -e
cd "$HOME"
mkdir -p -m 700 /tmp/run
home=$HOME/.local/share/solvenna
windows=$home/c/WINDOWS
mkdir -p "$windows"
# A short idle time first: the one step keeps a win.ini that is there.
printf "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=2\r\n" >"$windows/win.ini"
solvenna-setup-home --photos /tmp/photo.jpg
grep -q "^scrnsave.exe=C:.WINDOWS.SSSOLVEN.SCR" "$windows/system.ini"
# The first soundtrack as the setup dialog OK leaves it: the CD track (drive D)
# copied to the image folder as SndTrack.Wav, and SOUND=1 in Solvenna.ini.
cp "$home/d/Sound/Track1.wav" "$home/c/SOLVENNA/IMAGES/SndTrack.Wav"
sed -i "s/^SOUND=0\r\$/SOUND=1\r/" "$windows/Solvenna.ini"
grep -q "^SOUND=1.\$" "$windows/Solvenna.ini"
solvenna-idle &
echo $! >/tmp/idle.pid
' >"$out/run.log" 2>&1 || { cat "$out/run.log" >&2; exit 1; }

# The largest sample (16-bit, as the soundtracks are) of the sound that left the player.
peak() {
    od -An -v -t d2 -w2 "$1" 2>/dev/null | awk '{ a = $1 < 0 ? -$1 : $1; if (a > m) m = a } END { print m + 0 }'
}

trace="$root/tmp/trace.jsonl"
sound="$root/tmp/sound.raw"
status=0
fail() {
    echo "check-package-clean: $*" >&2
    status=1
}
# The soundtrack opened and playing: the show opens it after its first picture's wipe.
playing() {
    grep '"ev":"mci"' "$trace" 2>/dev/null | grep '"command":"Play"' | grep 'SndTrack.Wav' |
        grep '"result":"ok"' | grep -q '"mode":"Play"'
}
for _ in $(seq 300); do
    grep -q '"ev":"picture"' "$trace" 2>/dev/null && break
    sleep 0.1
done
if grep -q '"ev":"picture"' "$trace" 2>/dev/null; then
    for _ in $(seq 100); do
        playing && break
        sleep 0.1
    done
    if playing; then
        before=$(stat -c %s "$sound" 2>/dev/null || echo 0)
        sleep 1
        after=$(stat -c %s "$sound" 2>/dev/null || echo 0)
        [ "$after" -gt "$before" ] || fail "no sound left the player while the soundtrack played ($before then $after bytes)"
    else
        fail "the saver did not open and play the soundtrack SndTrack.Wav; see $out/trace.jsonl"
    fi
    xwd -root -silent -display "$display" | convert-im6.q16 xwd:- "$out/show.png"
    DISPLAY="$display" xdotool mousemove 5 5 click 1
    for _ in $(seq 100); do
        grep -q '"ev":"saver_exit"' "$trace" && break
        sleep 0.1
    done
    grep -q '"ev":"saver_exit"' "$trace" || fail "the saver did not end on a click"
    if playing; then
        level=$(peak "$sound")
        size=$(stat -c %s "$sound" 2>/dev/null || echo 0)
        [ "$level" -gt 1000 ] || fail "the sound that left the player is silent (peak $level of 32767)"
        echo "check-package-clean: sound: $size bytes ($((after - before)) in one second of play), peak $level of 32767"
    fi
else
    fail "the idle runner did not bring up the saver; see $out"
fi
kill "$(cat "$root/tmp/idle.pid")" 2>/dev/null || true
cp "$trace" "$out/trace.jsonl" 2>/dev/null || true
cp "$sound" "$out/sound.raw" 2>/dev/null || true
[ "$status" -eq 0 ] && echo "check-package-clean: installed on a fresh Debian 12 and ran as $user with its soundtrack; the show is in $out/show.png"
exit "$status"
