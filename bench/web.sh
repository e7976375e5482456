#!/usr/bin/env bash
# The browser page against pixmend-cli in the same run, in headless Debian
# Chromium driven as the browser tests drive it (bench/web/page_bench.mjs):
#   - every name of the 120 MB list of bench/window_load.sh shown, in a
#     fresh page given the file at once and 2 s after it is ready, against
#     `pixmend-cli load FILE names` (target: at most 3 times as long), and
#     beside them Chromium's own read of that file into memory, which the
#     page cannot do without (the command line maps the file and reads only
#     what it needs);
#   - Compress of 100 photo-like 256 x 256 8-bit pictures, written by
#     ImageMagick, against pixmend-cli's compress held to one core with
#     taskset (target: at most 2 times as long): the first in a fresh page
#     given its file at once, again after Undo, and the first in a fresh
#     page given its file 2 s after it is ready, as a person picking it
#     takes (the worker warms the core while it waits);
#   - the page's memory holding the 120 MB list: the peak resident memory of
#     its renderer process (page and worker) over the load, beyond what it
#     held with the page ready, against the file's size (target: at most 2.5).
# Prints the best of WEB_BENCH_RUNS runs (default 3) of each and the ratios.
#
#   bench/web.sh          (BUILD=DIR: the native build tree, default build)
#
# Builds what it needs (pixmend-cli and window_load in the tree scripts/build.sh
# makes, build-web/, tests/web's npm packages); not run by scripts/test.sh.
# Bounded: each part under a timeout.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build}
runs=${WEB_BENCH_RUNS:-3}
cmake --build "$build" --target pixmend-cli window_load >/dev/null
timeout 1200 scripts/build_web.sh >/dev/null
(cd tests/web && timeout 300 npm ci --no-audit --no-fund --silent)
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-web-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cli=$build/pixmend-cli

# The large list, as bench/window_load.sh makes it.
large=$work/large.dxg
"$build/window_load" make "$large"
# 100 photo-like pictures: plasma with a little noise, brought down to 256
# colours, written uncompressed as a paint program hands them back.
photos=$work/photos.dxg
adds=()
for i in $(seq -w 0 99); do
  timeout 60 convert -size 256x256 -seed "$((10#$i))" plasma:fractal -attenuate 0.3 \
    +noise Gaussian -colors 256 -compress none "BMP3:$work/photo$i.bmp"
  adds+=(add "$work/photo$i.bmp")
done
"$cli" -q "${adds[@]}" save "$photos"
large_size=$(stat -c %s "$large")
echo "lists: large $large_size bytes, photos $(stat -c %s "$photos") bytes"

best() { sort -n | head -1; }
ms_of() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}
cli_load=$(for _ in $(seq "$runs"); do ms_of "$cli" load "$large" names; done | best)
# Compress alone: the load and compress, less the load, both on core 0.
cli_photos_load=$(for _ in $(seq "$runs"); do ms_of taskset -c 0 "$cli" -q load "$photos"; done | best)
cli_photos_compress=$(for _ in $(seq "$runs"); do
  ms_of taskset -c 0 "$cli" -q load "$photos" compress
done | best)
cli_compress=$((cli_photos_compress - cli_photos_load))

large_names=$("$cli" -q load "$large" names | wc -l)
while read -r what a b c d; do
  case $what in
  load) page_load=$a page_load_own=$b page_read=$c page_load_paused=$d ;;
  compress) page_compress=$a page_compress_again=$b page_compress_paused=$c ;;
  memory) ready=$a loaded=$b compressed=$c ;;
  esac
done < <(timeout 1800 node bench/web/page_bench.mjs "$large" "$large_names" "$photos" 100 "$runs")

echo "pixmend-cli load FILE names: $cli_load ms"
echo "page, from the file input to every name shown: $page_load ms (the page's own Load command: $page_load_own ms),"
echo "  $page_load_paused ms in a fresh page given the file 2 s after it is ready"
echo "  (Chromium's own read of the file into memory, file.arrayBuffer(): $page_read ms)"
awk -v w="$page_load" -v p="$page_load_paused" -v c="$cli_load" 'BEGIN {
  printf "  ratio: %.2f, after 2 s %.2f (target at most 3.00)\n", w / c, p / c }'
echo "pixmend-cli compress on one core: $cli_compress ms"
echo "page, Compress: $page_compress ms the first in a fresh page, $page_compress_again ms again after Undo,"
echo "  $page_compress_paused ms the first in a fresh page given its file 2 s after it is ready"
awk -v w="$page_compress" -v a="$page_compress_again" -v p="$page_compress_paused" -v c="$cli_compress" 'BEGIN {
  printf "  ratio: %.2f, again %.2f, after 2 s %.2f (target at most 2.00)\n", w / c, a / c, p / c }'
awk -v r="$ready" -v l="$loaded" -v c="$compressed" -v f="$large_size" 'BEGIN {
  printf "page renderer memory beyond its own %d MB: loaded %.2fx the file (target at most 2.50), after Compress %.2fx\n",
    r / 1e6, (l - r) / f, (c - r) / f }'
