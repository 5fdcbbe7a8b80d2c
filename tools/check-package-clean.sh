#!/usr/bin/env bash
# Installs a Solvenna Debian package on a fresh, minimal Debian 12 (a
# debootstrapped chroot), as on a new machine: apt must find every dependency
# from the package's own Depends. Then, inside it, as a user would: lays out a
# Solvenna home, imports a photograph with the Solvenna Viewer, names the saver
# in system.ini and lets the idle runner start the installed saver on an Xvfb
# screen of this machine; a screenshot of the show goes to OUT. Needs root.
#
#   bash tools/check-package-clean.sh PACKAGE.deb [OUT]
#
# SOLVENNA_CHROOT=DIR reuses (or keeps) a chroot in DIR instead of a new one.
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
xvfb=""
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    umount "$root/tmp/.X11-unix" 2>/dev/null || true
    [ -z "${SOLVENNA_CHROOT:-}" ] && rm -rf "$root"
    return 0
}
trap cleanup EXIT

if [ ! -e "$root/etc/debian_version" ]; then
    echo "check-package-clean: making a minimal Debian 12 in $root"
    debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian >"$out/debootstrap.log" 2>&1
fi
cp "$deb" "$root/tmp/solvenna.deb"
photo=/usr/share/backgrounds/mate/nature/Dune.jpg
[ -f "$photo" ] || { echo "check-package-clean: $photo is missing (Debian's mate-backgrounds)" >&2; exit 2; }
cp "$photo" "$root/tmp/photo.jpg"

echo "check-package-clean: installing the package with apt"
chroot "$root" /bin/sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends /tmp/solvenna.deb' \
    >"$out/apt.log" 2>&1 || { tail -20 "$out/apt.log" >&2; echo "check-package-clean: apt cannot install the package" >&2; exit 1; }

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
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"

echo "check-package-clean: a user's first run, on $display"
chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root DISPLAY="$display" XDG_RUNTIME_DIR=/tmp/run \
    SOLVENNA_TRACE=/tmp/trace.jsonl SDL_AUDIODRIVER=dummy /bin/sh -c '
set -e
mkdir -p -m 700 /tmp/run
rm -f /tmp/trace.jsonl
windows=$HOME/.local/share/solvenna/c/WINDOWS
mkdir -p "$windows"
# A short idle time first: the one step keeps a win.ini that is there.
printf "[windows]\r\nScreenSaveActive=1\r\nScreenSaveTimeOut=2\r\n" >"$windows/win.ini"
solvenna-setup-home --photos /tmp/photo.jpg
grep -q "^scrnsave.exe=C:.WINDOWS.SSSOLVEN.SCR" "$windows/system.ini"
solvenna-idle &
echo $! >/tmp/idle.pid
' >"$out/run.log" 2>&1 || { cat "$out/run.log" >&2; exit 1; }

trace="$root/tmp/trace.jsonl"
for _ in $(seq 300); do
    grep -q '"ev":"picture"' "$trace" 2>/dev/null && break
    sleep 0.1
done
status=0
if grep -q '"ev":"picture"' "$trace" 2>/dev/null; then
    sleep 1.5
    xwd -root -silent -display "$display" | convert-im6.q16 xwd:- "$out/show.png"
    DISPLAY="$display" xdotool mousemove 5 5 click 1
    for _ in $(seq 100); do
        grep -q '"ev":"saver_exit"' "$trace" && break
        sleep 0.1
    done
    grep -q '"ev":"saver_exit"' "$trace" || { echo "check-package-clean: the saver did not end on a click" >&2; status=1; }
else
    echo "check-package-clean: the idle runner did not bring up the saver; see $out" >&2
    status=1
fi
kill "$(cat "$root/tmp/idle.pid")" 2>/dev/null || true
cp "$trace" "$out/trace.jsonl" 2>/dev/null || true
[ "$status" -eq 0 ] && echo "check-package-clean: installed on a fresh Debian 12 and ran; the show is in $out/show.png"
exit "$status"
