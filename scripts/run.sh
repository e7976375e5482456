#!/usr/bin/env bash
# Sets up the machine, builds Pixmend and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target pixmend pixmend-cli
exec build/pixmend "$@"
