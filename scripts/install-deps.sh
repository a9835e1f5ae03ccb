#!/usr/bin/env bash
# Installs what building, running and testing Ostrelle needs on Debian 12.
# Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-serialport-dev libgl-dev
  fonts-noto-cjk
  xvfb xauth
  libbenchmark-dev
  clang-format
  ccache
  g++-mingw-w64-x86-64-posix wine64
  clang libfuzzer-14-dev libclang-rt-14-dev
  mosquitto mosquitto-clients libmosquitto-dev
  openssl
  libqcustomplot-dev libqcustomplot2.1-qt6 qt6-charts-dev
  qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  desktop-file-utils appstream librsvg2-bin dpkg-dev file man-db
  qt6-translations-l10n lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
