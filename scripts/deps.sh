#!/usr/bin/env bash
# The one list of Debian packages the program, its tests, its benchmarks and its fuzzing need.
set -euo pipefail
PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-image-formats-plugins qt6-svg-dev
  libexiv2-dev libturbojpeg0-dev libjpeg-dev libraw-dev libsqlite3-dev zlib1g-dev libglib2.0-dev libtiff-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg dcraw exiv2 libimage-exiftool-perl libvips-tools libtiff-tools
  xvfb xauth x11-utils xdotool breeze-icon-theme imagemagick python3
  clang libclang-rt-14-dev
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
