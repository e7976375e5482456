#!/usr/bin/env bash
# Takes docs/name-encoding.png: the window on tests/data/japanese.dxg, its
# Shift-JIS names found without being asked and the Name encoding menu open,
# on a virtual X display (Xvfb, installed when missing). The names need a
# font with Japanese characters (fc-list :lang=ja).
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
# Settings of their own, so no choice remembered for the file applies.
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
XDG_CONFIG_HOME=$settings QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x750x24" \
  "$build/picture_window_shot" "$PWD/tests/data/japanese.dxg" docs/name-encoding.png \
  --name-encoding-menu
echo "docs/name-encoding.png"
