#!/usr/bin/env bash
# Takes docs/picture-window.png: the main window and the picture window on
# samples/ships.dxg, on a virtual X display (Xvfb, installed when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v xvfb-run >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq xvfb xauth
fi
build=${BUILD_DIR:-build}
cmake --build "$build" --target picture_window_shot
mkdir -p docs
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x750x24" \
  "$build/picture_window_shot" "$PWD/samples/ships.dxg" docs/picture-window.png
echo "docs/picture-window.png"
