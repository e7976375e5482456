#!/usr/bin/env bash
# Takes the window's document screenshots into docs/ under Xvfb, with twm
# drawing the title bars: the Replace question, the title with its
# unsaved-changes mark, the picture window after unDump, and the progress
# dialog during the Load of a 1.5 GB list.
#
#   scripts/document_shots.sh        (BUILD=DIR: the build tree, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
cmake --build "$build" --target document_shots window_load >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-shots.XXXXXX")
trap 'rm -rf "$work"' EXIT
shoot() {
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x750x24" \
    bash -c 'twm >/dev/null 2>&1 & sleep 0.5; "$0" "$@"' "$build/document_shots" "$@"
}
shoot replace samples/ships.dxg docs/replace-question.png
shoot title samples/ships.dxg docs/title-modified.png
shoot undump samples/ships.dxg docs/picture-after-undump.png
# 50,000 of the benchmark list's pictures make a list of 1.5 GB.
"$build/window_load" make "$work/large.dxg" 50000
shoot progress "$work/large.dxg" docs/load-progress.png
