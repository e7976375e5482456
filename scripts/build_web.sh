#!/usr/bin/env bash
# Builds the browser edition into build-web/: the Qt-free core compiled to
# WebAssembly by Debian's Emscripten (pixmend_core.wasm and its JS module),
# and the page from web/. zlib, libspng and giflib are built for it from
# Debian's source packages of the very versions the native build links, so
# PNGs and GIFs come out byte for byte the same; they are kept under build-web/deps/ and built
# once. The compiles go through ccache and Ninja.
#
# What is served is build-web/site/ alone: one folder to copy to any static
# server, also packed as build-web/pixmend-page.zip. The build's own trees
# (deps/, core/) stay beside it. With --page, only the page's own files are
# copied again (after a change to web/ alone: no compile).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-web
site=$out/site
deps=$out/deps
page_only=0
[ "${1:-}" = --page ] && page_only=1
mkdir -p "$out" "$deps/src" "$deps/lib" "$deps/include"

# The page: web/'s files, the core beside them, the icons from packaging/,
# the zip writer from npm (web/package-lock.json), and the sample as a
# module: the page fetches nothing, so the sample comes as script.
copy_page() {
  [ -f "$out/core/pixmend_core.wasm" ] || { echo "build-web/core/ has no core: run scripts/build_web.sh" >&2; exit 1; }
  rm -rf "$site"
  mkdir -p "$site/vendor" "$site/icons"
  cp web/*.html web/*.css web/*.js web/*.webmanifest "$site/"
  cp "$out/core/pixmend_core.js" "$out/core/pixmend_core.wasm" "$site/"
  cp packaging/icons/pixmend.svg "$site/icons/"
  for size in 128 256; do
    cp "packaging/icons/${size}x$size/pixmend.png" "$site/icons/pixmend-$size.png"
  done
  if [ ! -f web/node_modules/fflate/esm/browser.js ] ||
    [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
    (cd web && npm ci --no-audit --no-fund --silent)
  fi
  cp web/node_modules/fflate/esm/browser.js "$site/vendor/fflate.js"
  {
    echo "// samples/ships.dxg, written by scripts/build_web.sh."
    echo "export const sampleName = 'ships.dxg';"
    echo "const encoded = '$(base64 -w0 samples/ships.dxg)';"
    echo "export function sampleBytes() {"
    echo "  return Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));"
    echo "}"
  } >"$site/sample.js"
  rm -f "$out/pixmend-page.zip"
  (cd "$out" && python3 -m zipfile -c pixmend-page.zip site/)
}
if ((page_only)); then
  copy_page
  echo "build-web/site/: the page copied"
  exit 0
fi

# Debian's Emscripten 3.1.6 finds its JS tools (acorn) only here with a Node
# other than Debian's own.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
# Debian's Emscripten keeps its ready-built system libraries in a cache it
# may not write to: nothing new is built there.
export EM_FROZEN_CACHE=1
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
else
  launcher=()
fi

# The Debian version of the source package behind an installed library.
installed_version() {
  dpkg-query -W -f='${Version}' "$1"
}

# Unpacks a source package of that version into $deps/src/NAME once.
fetch_source() {
  local name=$1 version=$2 dir=$deps/src/$1-$2
  if [ ! -d "$dir" ]; then
    local work
    work=$(mktemp -d "$deps/src/fetch.XXXXXX")
    (cd "$work" && apt-get source -qq "$name=$version" >/dev/null 2>&1) || {
      echo "apt-get source $name=$version failed: scripts/setup.sh enables Debian's source lines" >&2
      exit 1
    }
    mv "$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -1)" "$dir"
    rm -rf "$work"
  fi
  echo "$dir"
}

compile_library() {
  local name=$1 dir=$2
  shift 2
  local objects=() source object
  mkdir -p "$deps/obj/$name"
  for source in "$@"; do
    object=$deps/obj/$name/$(basename "${source%.c}").o
    emcc -O2 -c "$dir/$source" -o "$object" -I"$deps/include"
    objects+=("$object")
  done
  rm -f "$deps/lib/lib$name.a"
  emar rcs "$deps/lib/lib$name.a" "${objects[@]}"
}

zlib_version=$(installed_version zlib1g)
spng_version=$(installed_version libspng0)
gif_version=$(installed_version libgif7)
stamp=$deps/built-$zlib_version-$spng_version-$gif_version
if [ ! -f "$stamp" ]; then
  zlib_dir=$(fetch_source zlib "$zlib_version")
  spng_dir=$(fetch_source libspng "$spng_version")
  cp "$zlib_dir/zlib.h" "$zlib_dir/zconf.h" "$deps/include/"
  compile_library z "$zlib_dir" adler32.c compress.c crc32.c deflate.c inffast.c inflate.c \
    inftrees.c trees.c uncompr.c zutil.c
  cp "$spng_dir/spng/spng.h" "$deps/include/"
  compile_library spng "$spng_dir" spng/spng.c
  # giflib's encoder and what it needs: the same GIF writer as the native
  # programs' runs in the page.
  gif_dir=$(fetch_source giflib "$gif_version")
  cp "$gif_dir/gif_lib.h" "$deps/include/"
  compile_library gif "$gif_dir" egif_lib.c gifalloc.c gif_err.c gif_hash.c \
    openbsd-reallocarray.c
  touch "$stamp"
fi
# nlohmann-json is headers only: Debian's, without the rest of /usr/include.
rm -rf "$deps/include/nlohmann"
cp -r /usr/include/nlohmann "$deps/include/"

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
emcmake cmake -S app/web -B "$out/core" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  "${launcher[@]}" -DPIXMEND_WEB_DEPS="$deps" >/dev/null
cmake --build "$out/core" -j"${PIXMEND_WEB_JOBS:-2}"

# The files of earlier builds, before the page had a folder of its own.
rm -f "$out"/*.html "$out"/*.css "$out"/*.js "$out"/*.wasm
rm -rf "$out/vendor"
copy_page
size=$(stat -c %s "$site/pixmend_core.wasm")
echo "build-web/site/: pixmend_core.wasm $((size / 1024)) KiB; build-web/pixmend-page.zip"
