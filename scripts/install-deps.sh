#!/usr/bin/env bash
# Installs everything needed to build, test and run the application on Debian.
# Safe to run again: apt-get skips what is already there.
# --hosts also installs the DAW that `make host-check` runs the plug-in in (Ardour 7) and the
# amplifier plug-in that `make host-cpu` measures beside ours (guitarix-lv2).
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source
    libfftw3-dev libsamplerate0-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libfluidsynth-dev timgm6mb-soundfont
    lv2-dev lilv-utils jalv jackd2
    xvfb xauth x11-utils xdotool imagemagick fonts-liberation
    lame clang python3 desktop-file-utils
)
if [ "${1:-}" = "--hosts" ]; then
    packages+=(ardour guitarix-lv2)
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    echo "All dependencies are installed."
    exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Run as root or install sudo: missing ${missing[*]}" >&2; exit 1; }
    sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
