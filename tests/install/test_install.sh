#!/usr/bin/env bash
# Installs the build tree into a staging folder, then lays out a Solvenna home
# with the installed home step and runs the installed saver from it.
#   test_install.sh BUILD_DIR
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$build" >"$stage/install.log"
prefix="$stage$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
autostart="$stage$(sed -n 's/^SOLVENNA_AUTOSTART_DIR:PATH=//p' "$build/CMakeCache.txt")"

failures=0
fail() {
    echo "test_install: $*" >&2
    failures=$((failures + 1))
}
for program in sssolven solvenna-viewer solvenna-idle solvenna-setup-home solvenna-panel; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
for entry in "$prefix/share/applications/solvenna-setup.desktop" "$prefix/share/applications/solvenna-viewer.desktop" \
    "$prefix/share/applications/solvenna-panel.desktop" "$autostart/solvenna-idle.desktop"; do
    [ -f "$entry" ] || { fail "$entry is not installed"; continue; }
    desktop-file-validate "$entry" || fail "$entry does not validate"
done
[ -f "$prefix/share/solvenna/SOLVENNA.HLP" ] || fail "the help file is not installed"
for program in sssolven solvenna-viewer solvenna-idle solvenna-setup-home solvenna-panel; do
    page="$prefix/share/man/man1/$program.1.gz"
    [ -f "$page" ] || { fail "no manual page for $program"; continue; }
    zcat "$page" | grep -q "^\.TH $(tr a-z A-Z <<<"$program") 1" || fail "$page is no manual page of $program"
    # Whatever a user's terminal holds, --help works without a display or a home.
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM SOLVENNA_HOME="$stage/none" "$prefix/bin/$program" --help \
        >/dev/null || fail "$program --help fails without a display"
done
for n in 1 2 3 4 5; do
    [ -s "$prefix/share/solvenna/cd/Sound/Track$n.wav" ] || fail "soundtrack $n is not installed"
done
[ "$(sed -n 's/^Exec=//p' "$prefix/share/applications/solvenna-setup.desktop")" = "solvenna-setup-home --open-setup" ] \
    || fail "the setup entry does not lay out a missing home first"

# The home step as a user runs it: no options, everything found beside the program.
home="$stage/home"
SOLVENNA_HOME="$home" "$prefix/bin/solvenna-setup-home" >"$stage/home.log" || fail "solvenna-setup-home: $(cat "$stage/home.log")"
[ "$(readlink -f "$home/c/WINDOWS/SSSOLVEN.SCR")" = "$(readlink -f "$prefix/bin/sssolven")" ] \
    || fail "SSSOLVEN.SCR does not name the installed program"
cmp -s "$home/c/SOLVENNA/SOLVENNA.HLP" "$prefix/share/solvenna/SOLVENNA.HLP" || fail "the help file is not in the main folder"
[ -d "$home/c/SOLVENNA/IMAGES" ] || fail "no image folder"
# Drive D is the installed CD: every soundtrack the dialog offers is there.
for n in 1 2 3 4 5; do
    cmp -s "$home/d/Sound/Track$n.wav" "$prefix/share/solvenna/cd/Sound/Track$n.wav" || fail "drive D lacks soundtrack $n"
done

# The saver through SSSOLVEN.SCR, as the idle runner starts it: with no pictures it says so and ends.
mkdir -p -m 700 "$stage/run"
SOLVENNA_HOME="$home" XDG_RUNTIME_DIR="$stage/run" SOLVENNA_AUTOANSWER=1 QT_QPA_PLATFORM=offscreen \
    SOLVENNA_TRACE="$stage/trace.jsonl" timeout 60 "$home/c/WINDOWS/SSSOLVEN.SCR" /s || true
grep -q '"mode":"saver"' "$stage/trace.jsonl" 2>/dev/null || fail "the installed saver did not run from the home"
grep -q '"ev":"msgbox"' "$stage/trace.jsonl" 2>/dev/null || fail "the saver did not tell that it has no pictures"

# The installed panel finds the saver installed beside it: in the new home as its SSSOLVEN.SCR (chosen, and
# not a second time by its installed name), in a home without one by that name. Its search path holds only the
# staged programs: a package installed on this machine would offer its /usr/bin/sssolven as well.
panel_savers() {
    local trace="$stage/panel-$2.jsonl"
    SOLVENNA_HOME="$1" XDG_RUNTIME_DIR="$stage/run" QT_QPA_PLATFORM=offscreen SOLVENNA_TRACE="$trace" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$stage/no-bus" PATH="$prefix/bin" "$prefix/bin/solvenna-panel" &
    local pid=$!
    for _ in $(seq 200); do
        grep -q '"name":"panel"' "$trace" 2>/dev/null && break
        sleep 0.1
    done
    kill -TERM "$pid"
    wait "$pid" || true
    grep -o '"entries":\[[^]]*\]' "$trace" | head -n 1
}
[ "$(panel_savers "$home" home)" = '"entries":["","C:\\WINDOWS\\SSSOLVEN.SCR"]' ] \
    || fail "the panel in the new home offers: $(panel_savers "$home" home)"
mkdir -p "$stage/bare/c/windows"
[ "$(panel_savers "$stage/bare" bare)" = "\"entries\":[\"\",\"$prefix/bin/sssolven\"]" ] \
    || fail "the panel without SSSOLVEN.SCR offers: $(panel_savers "$stage/bare" bare)"

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo "test_install: installed and ran from a new home"
