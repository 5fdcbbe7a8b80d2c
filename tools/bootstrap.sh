#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages needed to build, run and test
# Solvenna. Quick when everything is already there.
set -euo pipefail

packages=(
    # Build: compiler and tools, Qt 6 with its image-format plugins (WebP,
    # TIFF), SDL2 audio, libimagequant, GoogleTest
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-image-formats-plugins
    qt6-wayland         # the programs as native Wayland clients (QT_QPA_PLATFORM=wayland)
    libsdl2-dev libimagequant-dev
    libgtest-dev
    libxcb1-dev         # the show window's input grab and display flush
    libjpeg62-turbo-dev # the image control's reduced-size JPEG decoding
    libzimg-dev         # the Lanczos resampling of pictures held whole, in the show and the viewer
    libvips-dev         # the viewer's Lanczos resampling of rows as they are decoded, and its HEIC and AVIF loading
    libheif-dev         # ... whose header, colour description and test files libheif reads and writes
    liblcms2-dev        # the viewer's conversion of tagged photos to sRGB
    libssl-dev          # the SHA-256 by which the image folder knows its photos (libcrypto)
    libxss-dev          # the idle runner reads input idleness from the X screen saver extension
    libwayland-dev      # ... and on Wayland from the compositor (libwayland-client, wayland-scanner)
    wayland-protocols   # ... through ext-idle-notify-v1
    plasma-wayland-protocols # ... or KDE's org_kde_kwin_idle, as wlroots compositors offer it
    zlib1g-dev          # the show's fault tests and the soak write PNG bombs

    # The sanitizer and fuzzing builds (tools/sanitize.sh, tools/fuzz.sh)
    clang              # the compiler of both
    libclang-rt-14-dev # their runtimes: AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer
    llvm               # llvm-symbolizer, for file and line in sanitizer reports

    # End-to-end tests on a real X server
    xvfb fonts-dejavu-core
    openbox            # a window manager for the show window's and the help window's tests
    x11-utils          # xprop: the window manager's stacking order
    xdotool            # mouse and keys
    x11-apps           # xwd, for screenshots
    imagemagick        # convert-im6.q16 turns the screenshots into PNG
    sox                # the package's five soundtracks (made at build time), wave files for the soundtrack and signal tests
    desktop-file-utils # desktop-file-validate checks the installed desktop entries
    file               # cpack finds the libraries a Debian package depends on with it
    lintian            # Debian's own check of the package (tools/check-package.sh)
    dbus-daemon        # a private session bus for the idle runner's state and the panel that reads it

    # End-to-end tests on Wayland (headless sway) and on private message buses
    sway               # the compositor; wlroots offers org_kde_kwin_idle
    swaybg             # its wallpaper, so that a black output is the show's doing
    wtype              # keys on Wayland
    grim               # screenshots on Wayland
    dbus-daemon        # private session and system buses
    libglib2.0-bin     # gdbus, to call the idle runner's org.freedesktop.ScreenSaver
    xdg-utils          # xdg-screensaver suspend / resume on a plain X session
    x11-utils          # xprop and xwininfo, which xdg-screensaver and its test use
    x11-xserver-utils  # xset, which xdg-screensaver uses

    # The demo and the benchmarks
    mate-backgrounds   # photographs for the demo's pictures
    libjpeg-turbo-progs # djpeg, the picture loading benchmark's yardstick
    feh                # the first-picture benchmark's reference viewer
    libvips-tools      # vipsthumbnail, the import benchmark's yardstick
    python3-pil        # the import benchmark's sharpness measure (bench/detail.py)
    time               # /usr/bin/time -v, the import benchmark's peak memory
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "bootstrap: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
