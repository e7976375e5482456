#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks for building and testing
# Pixmend, from Debian's packages only, and any further packages named.
#
#   scripts/setup.sh [PACKAGE]...
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  clang libclang-rt-14-dev
  qt6-base-dev libgl-dev libspng-dev zlib1g-dev nlohmann-json3-dev libgif-dev
  libgtest-dev googletest libbenchmark-dev
  imagemagick python3-pil
  pngquant optipng zopfli pngcrush advancecomp
  emscripten chromium
  desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db dpkg-dev file strace
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  "$@"
)
# The browser tests' driver comes through npm: Debian's Node and npm unless
# the machine has its own Node already.
command -v npm >/dev/null || packages+=(nodejs npm)
# The package checkers scripts/check_install.sh runs (hardening-check is in
# devscripts), without what they recommend: that is a few hundred megabytes,
# Debian's keyring among them, and the checks need none of it.
checkers=(lintian devscripts)

missing() {
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}
# The browser edition builds zlib and libspng from Debian's sources
# (scripts/build_web.sh): apt-get source needs the deb-src lines of the
# machine's own archives.
sources_file=/etc/apt/sources.list.d/debian.sources
source_lines=/etc/apt/sources.list.d/pixmend-deb-src.sources
need_update=0
if [ -f "$sources_file" ] && [ ! -f "$source_lines" ] &&
  ! grep -qs '^Types:.*deb-src' "$sources_file" /etc/apt/sources.list.d/*.sources; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  sed 's/^Types: deb$/Types: deb-src/' "$sources_file" | "${sudo_cmd[@]}" tee "$source_lines" >/dev/null
  need_update=1
fi

mapfile -t missing_packages < <(missing "${packages[@]}")
mapfile -t missing_checkers < <(missing "${checkers[@]}")
if ((${#missing_packages[@]} + ${#missing_checkers[@]} + need_update)); then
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
