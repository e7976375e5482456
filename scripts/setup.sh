#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# Pixmend, from Debian's packages only, and any further packages named.
#
#   scripts/setup.sh [PACKAGE]...
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev
  libgtest-dev googletest libbenchmark-dev
  imagemagick python3-pil
  desktop-file-utils appstream man-db dpkg-dev file strace
  "$@"
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
