#!/usr/bin/env bash
# The window's time to show a 120 MB list of 4,000 pictures beside
# `pixmend-cli load FILE names` on the same file (target: at most 1.5 times
# as long). Runs offscreen; prints the best of WINDOW_LOAD_RUNS runs (default
# 5) of each and their ratio. Then the window's memory holding that list,
# loaded and after Compress, beyond what the window takes before the load,
# against the file's size.
#
#   bench/window_load.sh                   (BUILD=DIR: the build tree, default build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
runs=${WINDOW_LOAD_RUNS:-5}
cmake --build "$build" --target pixmend-cli window_load >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-window-load.XXXXXX")
trap 'rm -rf "$work"' EXIT
list="$work/large.dxg"
"$build/window_load" make "$list"
echo "list: $(stat -c %s "$list") bytes"

best() { sort -n | head -1; }
cli_ms() {
  local start end
  start=$(date +%s%N)
  "$build/pixmend-cli" load "$list" names >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
cli=$(for _ in $(seq "$runs"); do cli_ms; done | best)
window=$(for _ in $(seq "$runs"); do
  QT_QPA_PLATFORM=offscreen "$build/window_load" show "$list" 2>/dev/null | cut -d' ' -f1
done | best)
echo "pixmend-cli load FILE names: $cli ms"
echo "window, Load to every name shown: $window ms"
awk -v w="$window" -v c="$cli" 'BEGIN { printf "ratio: %.2f (target at most 1.50)\n", w / c }'

read -r _ _ shown _ loaded _ compressed < <(QT_QPA_PLATFORM=offscreen "$build/window_load" memory "$list" 2>/dev/null)
size=$(stat -c %s "$list")
awk -v s="$shown" -v l="$loaded" -v c="$compressed" -v f="$size" 'BEGIN {
  printf "window memory beyond its own %d MB: loaded %.2fx the file, after Compress %.2fx\n",
    s / 1e6, (l - s) / f, (c - s) / f }'
