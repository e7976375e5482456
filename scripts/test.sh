#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/, runs every test there, and
# builds the plain programs into build/ as scripts/run.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# Style: every C++ source as clang-format leaves it.
find base imagelist dib app tests bench samples fuzz -name '*.cpp' -o -name '*.h' |
  xargs clang-format --dry-run --Werror
# Layers: no include climbs from a library to one above it.
scripts/check_layers.sh
. scripts/build_tools.sh
use_ninja_for build-test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXMEND_SANITIZE=ON \
  -DPIXMEND_WERROR=ON -DPIXMEND_TESTS=ON -DPIXMEND_BENCH=ON -DPIXMEND_GUI=ON
cmake --build build-test -j"$(nproc)"
scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-test --output-on-failure -j"$(nproc)"
# Padded hostile input (pictures and pictures.json), refused or read within
# bounds of time and memory.
timeout 120 scripts/padded_input_check.sh build
# Faults injected into saves of the plain companion, and kills during them.
timeout 900 scripts/save_faults.sh build/pixmend-cli
# Kills during unpack and dumps of 150 pictures, and two unpacks or dumps into
# one folder at once.
timeout 600 scripts/folder_faults.sh build/pixmend-cli
# I/O errors injected into every folder call of unpack and of a dump beside
# the user's files.
timeout 300 scripts/folder_injections.sh build/pixmend-cli
# pixmend-cli.exe cross-built with MinGW-w64 and run under Wine: its bytes
# against the plain companion's, names in any script, and faults injected
# into its saves.
timeout 1500 scripts/build_windows.sh --tests
timeout 900 scripts/test_windows.sh build/pixmend-cli
# The installed files and the Debian package, from the plain build.
scripts/check_install.sh build
# The thumbnailer's Exec line on every list and the hostile corpus, each run
# within 2 s and 200 MB.
timeout 600 scripts/thumbnailer_check.sh build
# The browser edition: the core built with Emscripten (zlib and libspng
# from Debian's sources once, then ccache), its DXG, BMP and PNG bytes
# against the plain companion's, and the page in headless Chromium.
timeout 1200 scripts/build_web.sh
(cd tests/web && timeout 300 npm ci --no-audit --no-fund --silent)
timeout 300 node --test tests/web/core_identity.test.mjs
timeout 300 node --test tests/web/page.test.mjs
timeout 300 node --test tests/web/page_app.test.mjs
timeout 300 node --test tests/web/page_tools.test.mjs
# A short fuzzing run of every reader on top of the tests (the corpus stays
# as committed: scripts/fuzz.sh --merge grows it on purpose).
scripts/fuzz.sh 20
