#!/usr/bin/env bash
# Checks a Solvenna Debian package: Debian's own checker (lintian), its
# declared dependencies, its files, its desktop entries. With --install it also installs it with apt (which fetches
# the dependencies), lays out a Solvenna home with the installed home step in a
# temporary folder, runs the installed saver from it, and purges the package
# again (unless --keep).
#
#   bash tools/check-package.sh PACKAGE.deb [--install [--keep]] [--no-lintian]
#
# --no-lintian leaves Debian's checker out, for the package of a debug or
# sanitizer build: those are built without Debian's hardening on purpose.
set -euo pipefail

usage="usage: bash tools/check-package.sh PACKAGE.deb [--install [--keep]] [--no-lintian]"
if [ $# -lt 1 ] || [ ! -f "$1" ]; then
    echo "check-package: no package ${1:+at $1 }to check ($usage)" >&2
    exit 2
fi
deb=$(realpath "$1")
shift
install=0
keep=0
lintian=1
for arg in "$@"; do
    case "$arg" in
    --install) install=1 ;;
    --keep) keep=1 ;;
    --no-lintian) lintian=0 ;;
    *.deb) echo "check-package: one package at a time; $arg is a second one ($usage)" >&2; exit 2 ;;
    *) echo "check-package: unknown option $arg ($usage)" >&2; exit 2 ;;
    esac
done

failures=0
fail() {
    echo "check-package: $*" >&2
    failures=$((failures + 1))
}

[ "$(dpkg-deb -f "$deb" Package)" = solvenna ] || fail "the package is not named solvenna"

# lintian: every error, warning and informational tag fails the check, but
# these, which do not fit a package built locally from this tree:
allowed_tags=(
    # The CD's five soundtracks (14 MB, made by sox at build time) are the same
    # on every architecture. Debian's archive would carry them in an
    # architecture-independent solvenna-data package; one package that cpack
    # makes from one build tree holds them itself.
    arch-dep-package-has-big-usr-share
)
if [ "$lintian" -eq 0 ]; then
    echo "check-package: lintian left out (--no-lintian)"
elif ! command -v lintian >/dev/null; then
    fail "lintian is not installed (tools/bootstrap.sh installs it)"
else
    # lintian warns when it runs as root, as the test suite and CI do; it works all the same.
    lintian_out=$(lintian --info --tag-display-limit 0 --fail-on none "$deb" 2>&1 | grep -v '^running with root privileges' || true)
    while read -r level tag rest; do
        [ -n "$tag" ] || continue
        allowed=0
        for a in "${allowed_tags[@]}"; do
            [ "$tag" = "$a" ] && allowed=1
        done
        [ "$allowed" -eq 1 ] || fail "lintian: $level $tag $rest"
    done < <(sed -n 's/^\([EWI]\): solvenna[^:]*: \([^ ]*\)\(.*\)$/\1 \2\3/p' <<<"$lintian_out")
fi
depends=$(dpkg-deb -f "$deb" Depends)
# What the programs link (found by dpkg-shlibdeps), SDL 2 that they load when a
# soundtrack plays, and the image plugins the viewer needs.
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libsdl2-2.0-0 libimagequant0 libxss1 libx11-6 \
    qt6-image-formats-plugins; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

grep -qE "(^|, )qt6-wayland( |,|$)" <<<"$(dpkg-deb -f "$deb" Recommends)" \
    || fail "Recommends lacks qt6-wayland, the programs' native Wayland platform"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for path in ./usr/bin/sssolven ./usr/bin/solvenna-viewer ./usr/bin/solvenna-idle ./usr/bin/solvenna-setup-home \
    ./usr/bin/solvenna-panel ./usr/share/solvenna/SOLVENNA.HLP ./usr/share/applications/solvenna-setup.desktop \
    ./usr/share/applications/solvenna-viewer.desktop ./usr/share/applications/solvenna-panel.desktop \
    ./etc/xdg/autostart/solvenna-idle.desktop ./usr/share/man/man1/sssolven.1.gz \
    ./usr/share/man/man1/solvenna-viewer.1.gz ./usr/share/man/man1/solvenna-idle.1.gz \
    ./usr/share/man/man1/solvenna-setup-home.1.gz ./usr/share/man/man1/solvenna-panel.1.gz \
    ./usr/share/solvenna/cd/Sound/Track1.wav ./usr/share/solvenna/cd/Sound/Track2.wav \
    ./usr/share/solvenna/cd/Sound/Track3.wav ./usr/share/solvenna/cd/Sound/Track4.wav \
    ./usr/share/solvenna/cd/Sound/Track5.wav; do
    grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
if grep -q '^\./usr/local/' <<<"$contents"; then
    fail "the package installs below /usr/local"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
dpkg-deb -e "$deb" "$work/control"
grep -qxF /etc/xdg/autostart/solvenna-idle.desktop "$work/control/conffiles" 2>/dev/null \
    || fail "the autostart entry is not a conffile"

# The saver loads SDL and its audio stack only for a soundtrack: its first picture does not wait for them.
if readelf -d "$work/root/usr/bin/sssolven" | grep -q 'NEEDED.*libSDL2'; then
    fail "sssolven links SDL 2 instead of loading it for a soundtrack"
fi

for entry in "$work"/root/usr/share/applications/*.desktop "$work"/root/etc/xdg/autostart/*.desktop; do
    desktop-file-validate "$entry" || fail "$(basename "$entry") does not validate"
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$work/root/usr/bin/$program" ] || fail "$(basename "$entry") runs $program, which the package lacks"
done
[ "$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/solvenna-setup.desktop")" = "solvenna-setup-home --open-setup" ] \
    || fail "the setup entry does not lay out a missing home and open the setup dialog"
[ "$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/solvenna-panel.desktop")" = "solvenna-panel" ] \
    || fail "the Screen Saver entry does not open the panel"
[ "$(sed -n 's/^Exec=//p' "$work/root/etc/xdg/autostart/solvenna-idle.desktop")" = "solvenna-idle" ] \
    || fail "the autostart entry does not start the idle runner"

if [ "$install" -eq 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt cannot install the package"; }
    if dpkg-query -W -f='${Status}' solvenna 2>/dev/null | grep -q 'install ok installed'; then
        # The installed programs find their libraries and their files.
        home="$work/home"
        mkdir -p -m 700 "$work/run"
        SOLVENNA_HOME="$home" /usr/bin/solvenna-setup-home >"$work/home.log" || fail "solvenna-setup-home failed: $(cat "$work/home.log")"
        [ "$(readlink -f "$home/c/WINDOWS/SSSOLVEN.SCR")" = /usr/bin/sssolven ] || fail "SSSOLVEN.SCR does not name /usr/bin/sssolven"
        cmp -s "$home/c/SOLVENNA/SOLVENNA.HLP" /usr/share/solvenna/SOLVENNA.HLP || fail "the help file was not laid out"
        [ "$(readlink -f "$home/d")" = /usr/share/solvenna/cd ] || fail "drive D does not name the installed CD"
        # The saver from the home: with no pictures it says so (answered) and ends.
        SOLVENNA_HOME="$home" XDG_RUNTIME_DIR="$work/run" SOLVENNA_AUTOANSWER=1 QT_QPA_PLATFORM=offscreen \
            SOLVENNA_TRACE="$work/trace.jsonl" timeout 60 "$home/c/WINDOWS/SSSOLVEN.SCR" /s || true
        grep -q '"mode":"saver"' "$work/trace.jsonl" 2>/dev/null || fail "the installed saver did not run"
        solvenna-idle --help >/dev/null || fail "the installed idle runner does not start"
        solvenna-viewer --help >/dev/null 2>&1 || fail "the installed viewer does not start"
        solvenna-panel --help >/dev/null || fail "the installed panel does not start"
        if [ "$keep" -eq 0 ]; then
            $sudo apt-get purge -y -qq solvenna >/dev/null 2>&1 || fail "apt cannot purge the package"
        fi
    fi
fi

if [ "$failures" -gt 0 ]; then
    echo "check-package: $failures problems in $deb" >&2
    exit 1
fi
echo "check-package: $deb is sound"
