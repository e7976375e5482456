#!/usr/bin/env bash
# Cross-compiles pixmend-cli.exe for 64-bit Windows into build-windows/ with
# Debian's MinGW-w64, one static program (libstdc++ and libgcc inside), and
# packs build-windows/pixmend-cli-VERSION-windows-x86_64.zip (the .exe, a
# short README for Windows, LICENSE). zlib is Debian's libz-mingw-w64-dev;
# libspng and giflib are built from Debian's source packages of the very
# versions the Linux build links (so the bytes it writes are the same), and
# GoogleTest from Debian's googletest sources for the Windows tests; all kept
# under build-windows/deps/ and built once. Compiles go through ccache and
# Ninja. Hold the shared build lock around it, as for every build.
#
#   scripts/build_windows.sh [--tests]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/build-windows
deps=$out/deps
tests=OFF
[ "${1:-}" = "--tests" ] && tests=ON
mkdir -p "$out" "$deps/src" "$deps/lib" "$deps/include"
cc=x86_64-w64-mingw32-gcc-posix
for tool in $cc x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-ar; do
  command -v "$tool" >/dev/null || {
    echo "$tool is missing: scripts/setup.sh installs MinGW-w64" >&2
    exit 1
  }
done
[ -f /usr/x86_64-w64-mingw32/include/zlib.h ] || {
  echo "zlib for MinGW-w64 is missing: scripts/setup.sh installs libz-mingw-w64-dev" >&2
  exit 1
}
launcher=()
compile=("$cc")
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  compile=(ccache "$cc")
fi

installed_version() {
  dpkg-query -W -f='${Version}' "$1"
}

# Unpacks a source package of that version into $deps/src/NAME-VERSION once.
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
    "${compile[@]}" -O2 -c "$dir/$source" -o "$object" -I"$deps/include" -I"$dir" -DSPNG_STATIC
    objects+=("$object")
  done
  rm -f "$deps/lib/lib$name.a"
  x86_64-w64-mingw32-ar rcs "$deps/lib/lib$name.a" "${objects[@]}"
}

spng_version=$(installed_version libspng0)
gif_version=$(installed_version libgif7)
stamp=$deps/built-$spng_version-$gif_version
if [ ! -f "$stamp" ]; then
  spng_dir=$(fetch_source libspng "$spng_version")
  gif_dir=$(fetch_source giflib "$gif_version")
  cp "$spng_dir/spng/spng.h" "$deps/include/"
  compile_library spng "$spng_dir" spng/spng.c
  cp "$gif_dir/gif_lib.h" "$deps/include/"
  compile_library gif "$gif_dir" dgif_lib.c egif_lib.c gifalloc.c gif_err.c gif_font.c \
    gif_hash.c openbsd-reallocarray.c quantize.c
  touch "$stamp"
fi
# nlohmann-json is headers only: Debian's, without the rest of /usr/include.
rm -rf "$deps/include/nlohmann"
cp -r /usr/include/nlohmann "$deps/include/"
if [ "$tests" = ON ] && [ ! -d "$deps/src/googletest" ]; then
  cp -r /usr/src/googletest "$deps/src/googletest"
fi

cmake -S packaging/windows -B "$out/cmake" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/packaging/windows/mingw-w64.cmake" \
  -DPIXMEND_WINDOWS_DEPS="$deps" -DPIXMEND_TESTS=$tests -DPIXMEND_WERROR=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$out/cmake" -j2
cp "$out/cmake/pixmend-cli.exe" "$out/pixmend-cli.exe"
if [ "$tests" = ON ]; then
  cp "$out/cmake/test_platform_faults.exe" "$out/"
fi

# The zip: the program, its README for Windows, the licence (with Windows'
# line ends, for Notepad).
version=$(sed -nE 's/^project\(Pixmend VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
name=pixmend-cli-$version-windows-x86_64
rm -rf "$out/stage" "$out/$name.zip"
mkdir -p "$out/stage/$name"
cp "$out/pixmend-cli.exe" "$out/stage/$name/"
sed 's/$/\r/' packaging/windows/README-windows.txt >"$out/stage/$name/README.txt"
sed 's/$/\r/' LICENSE >"$out/stage/$name/LICENSE.txt"
(cd "$out/stage" && python3 -c '
import sys, zipfile
zip_name, folder = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(zip_name, "w", zipfile.ZIP_DEFLATED) as z:
    for f in ("pixmend-cli.exe", "README.txt", "LICENSE.txt"):
        z.write(folder + "/" + f)
' "$out/$name.zip" "$name")
rm -rf "$out/stage"
echo "$out/pixmend-cli.exe"
echo "$out/$name.zip"
