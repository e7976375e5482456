#!/usr/bin/env bash
# Our 256-colour tables beside ImageMagick's `-colors 256` (with its default
# dithering and without) on two photo-like pictures: ImageMagick's built-in
# photograph "rose:" enlarged, and a plasma fractal. Prints bench_quantise's
# mean error per channel (0 to 255) for each.
#
#   bench/quantise_vs_imagemagick.sh [BUILD_DIR]   (default: build-bench)
set -euo pipefail
build=${1:-build-bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert rose: -resize 400% -type TrueColor "BMP3:$work/rose.bmp"
convert -seed 7 -size 512x512 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$work/plasma.bmp"
for picture in rose plasma; do
  convert "$work/$picture.bmp" -colors 256 -type Palette "BMP3:$work/$picture-im-dither.bmp"
  convert "$work/$picture.bmp" +dither -colors 256 -type Palette "BMP3:$work/$picture-im-plain.bmp"
  echo "== $picture"
  PIXMEND_PHOTO="$work/$picture.bmp" \
  PIXMEND_REFERENCES="$work/$picture-im-dither.bmp:$work/$picture-im-plain.bmp" \
    "$build/bench_quantise" --benchmark_filter='QuantiseAndMap|Reference' \
    --benchmark_counters_tabular=true
done
