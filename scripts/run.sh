#!/usr/bin/env bash
# Sets up the machine, builds Pixmend into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
exec build/pixmend "$@"
