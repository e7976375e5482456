#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# Pixmend, from Debian's packages only, and any further packages named.
#
#   scripts/setup.sh [PACKAGE]...
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev libspng-dev zlib1g-dev nlohmann-json3-dev
  libgtest-dev googletest libbenchmark-dev
  imagemagick python3-pil
  pngquant optipng zopfli pngcrush advancecomp
  desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db dpkg-dev file strace
  "$@"
)
# The package checkers scripts/check_install.sh runs (hardening-check is in
# devscripts), without what they recommend: that is a few hundred megabytes,
# Debian's keyring among them, and the checks need none of it.
checkers=(lintian devscripts)

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
mapfile -t missing_packages < <(missing "${packages[@]}")
mapfile -t missing_checkers < <(missing "${checkers[@]}")
if ((${#missing_packages[@]} + ${#missing_checkers[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing_packages[*]} ${missing_checkers[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  if ((${#missing_packages[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing_packages[@]}"
  fi
  if ((${#missing_checkers[@]})); then
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
      "${missing_checkers[@]}"
  fi
fi
