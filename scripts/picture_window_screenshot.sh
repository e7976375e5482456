#!/usr/bin/env bash
# Takes the README's picture-window screenshots on a virtual X display (Xvfb,
# installed when missing), with settings of their own:
#   docs/picture-window.png   the main and picture windows on samples/ships.dxg
#   docs/name-encoding.png    the Japanese test list, Name encoding menu open
#   docs/animation-preview.png  the explosion's cells playing, cell 2 shown
#   docs/palette-panel.png    the explosion's palette page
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
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
shoot() {
  XDG_CONFIG_HOME=$settings QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 920x750x24" \
    "$build/picture_window_shot" "$@"
  echo "$2"
}
shoot "$PWD/samples/ships.dxg" docs/picture-window.png
shoot "$PWD/tests/data/japanese.dxg" docs/name-encoding.png --name-encoding-menu
shoot "$PWD/samples/ships.dxg" docs/animation-preview.png --animation
shoot "$PWD/samples/ships.dxg" docs/palette-panel.png --palette
