#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages needed to build, run and test
# Solvenna. Quick when everything is already there.
set -euo pipefail

# Compiler and build tools; Qt 6 with the image-format plugins (WebP, TIFF);
# SDL2 audio; libimagequant; GoogleTest; Xvfb and a font for the end-to-end
# tests; djpeg (libjpeg-turbo-progs) for the benchmarks.
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-image-formats-plugins
    libsdl2-dev libimagequant-dev
    libgtest-dev
    xvfb fonts-dejavu-core
    libjpeg-turbo-progs
    libxcb1-dev # the show window's input grab and display flush
    libjpeg62-turbo-dev # the image control's reduced-size JPEG decoding
    openbox # a window manager for the show window's end-to-end test
    xdotool # input for the end-to-end tests
    feh # the benchmarks' reference picture viewer
    # sox: long wave files for the signal tests
    sox
    # xdotool: mouse and keys in the setup dialog's end-to-end tests
    xdotool
    # x11-apps: xwd, for those tests' screenshots
    x11-apps
    # imagemagick: convert-im6.q16 turns the screenshots into PNG
    imagemagick
    # mate-backgrounds: photographs for the demo's pictures
    mate-backgrounds
    # libvips-tools: vipsthumbnail, the import benchmark's yardstick
    libvips-tools
    # libxss-dev: the idle runner reads input idleness from the X screen saver extension
    libxss-dev
    # desktop-file-utils: desktop-file-validate checks the installed desktop entries
    desktop-file-utils
    # zlib1g-dev: the show's fault tests and the soak write PNG bombs
    zlib1g-dev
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
