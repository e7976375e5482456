#!/usr/bin/env bash
# Builds the two programs for everyday use into build/: release with debug
# information, no sanitizers, every option set here so that no other build's
# cache is picked up. Extra arguments name the targets (default: both programs).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_tools.sh
use_ninja_for build
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPIXMEND_SANITIZE=OFF \
  -DPIXMEND_WERROR=OFF -DPIXMEND_TESTS=OFF -DPIXMEND_BENCH=OFF -DPIXMEND_GUI=ON >/dev/null
if (($#)); then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)" --target pixmend pixmend-cli
fi
