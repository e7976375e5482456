#!/usr/bin/env bash
# Pixmend beside the tools people would use instead, on the same inputs, run
# side by side: ImageMagick's convert and mogrify, cp + sync, Qt's QImage
# (when the window is built), memcpy. Makes its inputs with our own code
# (peer_make_inputs), builds a Release tree, prints one row per comparison:
# Pixmend, the peer, the ratio and the target.
#
#   bench/peers.sh                 (PEERS_RUNS=N runs per timed command, default 5)
#   PEERS_BUILD=DIR bench/peers.sh (a Release build tree to use, default build-bench)
#   PEERS_ROWS=png bench/peers.sh  (only the PNG and unpack/pack rows)
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's hyperfine and GNU time besides what building needs.
scripts/setup.sh hyperfine time

build=${PEERS_BUILD:-build-bench}
runs=${PEERS_RUNS:-5}
gui=OFF
dpkg-query -W -f='${Status}' qt6-base-dev 2>/dev/null | grep -q "install ok installed" && gui=ON
. scripts/build_tools.sh
use_ninja_for "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DPIXMEND_TESTS=OFF -DPIXMEND_GUI="$gui" >/dev/null
cmake --build "$build" -j"$(nproc)" --target pixmend-cli peer_make_inputs peer_decode >/dev/null

cli=$(realpath "$build/pixmend-cli")
convert=/usr/bin/convert
mogrify=/usr/bin/mogrify
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-peers.XXXXXX")
trap 'rm -rf "$work"' EXIT
"$build/peer_make_inputs" "$work"
mkdir -p "$work/out" "$work/dump" "$work/photo" "$work/photos"
# Photo-like inputs as users get them from ImageMagick, which writes 8-bit
# palette BMPs RLE8-compressed: one of 2048^2 (and the same uncompressed),
# 100 of 256^2 in 64 colours; each also as a DXG list holding it.
$convert -seed 7 -size 2048x2048 plasma:fractal -colors 256 -type Palette "BMP3:$work/photo/pic.0000.bmp"
$convert "$work/photo/pic.0000.bmp" -compress None "BMP3:$work/photo/plain.bmp"
"$cli" add "$work/photo/pic.0000.bmp" save "$work/photo.dxg" >/dev/null
"$cli" add "$work/photo/plain.bmp" save "$work/photo-plain.dxg" >/dev/null
adds=()
for i in $(seq 0 99); do
  name=$(printf '%s/photos/pic.%04d.bmp' "$work" "$i")
  $convert -seed $((100 + i)) -size 256x256 plasma:fractal -colors 64 -type Palette "BMP3:$name"
  adds+=(add "$name")
done
"$cli" "${adds[@]}" save "$work/photos.dxg" >/dev/null

# Median seconds of one command over the runs, after one warm-up.
median() {
  local csv="$work/timing.csv"
  hyperfine --style none --warmup 1 --runs "$runs" --export-csv "$csv" "$1" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $4 }' "$csv"
}

# Peak resident memory of a command, in bytes.
peak() {
  /usr/bin/time -o "$work/peak.txt" -f '%M' bash -c "$1" >/dev/null 2>&1
  echo $(($(tail -1 "$work/peak.txt") * 1024))
}

row() { # what, pixmend, peer, ratio, target, met
  printf '%-58s | %-12s | %-30s | %-14s | %-18s | %s\n' "$@"
}

met() { # value, limit, "le" or "ge"
  awk -v v="$1" -v l="$2" -v op="$3" 'BEGIN { ok = op == "le" ? v <= l : v >= l; print ok ? "met" : "NOT met" }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
secs() { awk -v s="$1" 'BEGIN { printf "%.3f s", s }'; }

echo
echo "Pixmend beside its peers ($(nproc) cores, $runs runs a command, medians)"
row "What" "Pixmend" "Peer" "Ratio" "Target" ""
row "----" "-------" "----" "-----" "------" ""

png_rows() {
  # Dump as PNG uses every core; mogrify converts the same BMPs one by one.
  mkdir -p "$work/png-ours" "$work/png-theirs" "$work/unpacked" "$work/untarred"
  ours=$(median "$cli load $work/many.dxg dump $work/png-ours/many.png >/dev/null")
  theirs=$(median "$mogrify -path $work/png-theirs -format png $work/many/*.bmp")
  r=$(ratio "$theirs" "$ours")
  row "Dump 100 pictures of 256^2 as PNG" "$(secs "$ours")" "mogrify -format png $(secs "$theirs")" "${r}x faster" ">= 3x faster" "$(met "$r" 3 ge)"

  # unpack and pack of big.dxg beside tar of the same files.
  mb=$(($(stat -c %s "$work/big.dxg") / 1000000))
  ours=$(median "rm -rf $work/unpacked && $cli load $work/big.dxg unpack $work/unpacked >/dev/null")
  theirs=$(median "tar -cf $work/out/big.tar -C $work/unpacked .")
  r=$(ratio "$ours" "$theirs")
  row "unpack big.dxg ($mb MB) into a folder" "$(secs "$ours")" "tar -c of the folder $(secs "$theirs")" "${r}x of tar" "-" ""
  ours=$(median "$cli pack $work/unpacked save $work/out/packed.dxg >/dev/null")
  theirs=$(median "rm -rf $work/untarred && mkdir $work/untarred && tar -xf $work/out/big.tar -C $work/untarred")
  r=$(ratio "$ours" "$theirs")
  row "pack the folder, save ($mb MB)" "$(secs "$ours")" "tar -x of the folder $(secs "$theirs")" "${r}x of tar" "-" ""
}
if [ "${PEERS_ROWS:-}" = png ]; then
  png_rows
  exit 0
fi

# In process: decode and encode from memory.
while IFS=$'\t' read -r what ours peer theirs; do
  case $what in
  decode-rle8)
    label="RLE8 BMP decode in process, 4096^2 sprite"
    target=">= 6x faster"; limit=6 ;;
  decode-rle4)
    label="RLE4 BMP decode in process, photo-like 4096^2"
    target=">= 1000 MB/s"; limit="" ;;
  encode-rle8)
    label="RLE8 encode in process, 4096^2 sprite"
    target=">= 2000 MB/s"; limit="" ;;
  decode-rle8-photo)
    label="RLE8 BMP decode in process, photo 2048^2 (input)"
    target=">= 1000 MB/s"; limit="" ;;
  esac
  if [ "$theirs" = "-" ]; then
    r="-"
  elif [ "$what" = encode-rle8 ]; then
    r="$(ratio "$ours" "$theirs")x of memcpy"
  else
    r="$(ratio "$ours" "$theirs")x faster"
  fi
  if [ -n "$limit" ] && [ "$theirs" != "-" ]; then
    verdict=$(met "$(ratio "$ours" "$theirs")" "$limit" ge)
  else
    verdict=$(met "$ours" 1000 ge)
    [ "$what" = encode-rle8 ] && verdict=$(met "$ours" 2000 ge)
  fi
  row "$label" "$ours MB/s" "$peer $theirs MB/s" "$r" "$target" "$verdict"
done < <("$build/peer_decode" "$work")

# Whole processes, as a user would run them. faster_row WHAT OURS PEER
# PEER-COMMAND LIMIT: one row of how many times faster ours ran (at least
# LIMIT times, or no target when LIMIT is -); leaves ours in $ours.
faster_row() {
  ours=$(median "$2")
  local theirs r target verdict
  theirs=$(median "$4")
  r=$(ratio "$theirs" "$ours")
  target="-" verdict=""
  [ "$5" != - ] && target=">= ${5}x faster" verdict=$(met "$r" "$5" ge)
  row "$1" "$(secs "$ours")" "$3 $(secs "$theirs")" "${r}x faster" "$target" "$verdict"
}
rle="-compress RLE"
faster_row "One 2048^2 8-bit picture: load, compress, save" \
  "$cli load $work/one.dxg compress save $work/out/one.dxg >/dev/null" \
  "convert $rle" "$convert $work/one.bmp $rle $work/out/one.bmp" 10
faster_row "One 2048^2 photo, RLE8 from ImageMagick: compress" \
  "$cli load $work/photo.dxg compress save $work/out/photo.dxg >/dev/null" \
  "convert $rle" "$convert $work/photo/pic.0000.bmp $rle $work/out/photo.bmp" 10
# The same when the peer's file is made to last as a save makes ours: synced
# to the disk before the command ends.
faster_row "  the same beside convert + sync of its file" \
  "$cli load $work/photo.dxg compress save $work/out/photo.dxg >/dev/null" \
  "convert + sync" "$convert $work/photo/pic.0000.bmp $rle $work/out/photo.bmp && sync $work/out/photo.bmp" -
faster_row "One 2048^2 photo, uncompressed: compress" \
  "$cli load $work/photo-plain.dxg compress save $work/out/photo.dxg >/dev/null" \
  "convert $rle" "$convert $work/photo/plain.bmp $rle $work/out/photo.bmp" 10
faster_row "100 pictures of 256^2: load, compress, save" \
  "$cli load $work/many.dxg compress save $work/out/many.dxg >/dev/null" \
  "mogrify $rle" "$mogrify -path $work/out $rle $work/many/*.bmp" 5
faster_row "100 photos of 256^2, RLE8 from ImageMagick: compress" \
  "$cli load $work/photos.dxg compress save $work/out/photos.dxg >/dev/null" \
  "mogrify $rle" "$mogrify -path $work/out $rle $work/photos/*.bmp" 5

size=$(stat -c %s "$work/big.dxg")
mb=$((size / 1000000))
ours=$(median "$cli load $work/big.dxg save $work/out/big.dxg >/dev/null")
theirs=$(median "cp $work/big.dxg $work/out/copy.dxg && sync $work/out/copy.dxg")
r=$(ratio "$ours" "$theirs")
row "load big.dxg, save it ($mb MB)" "$(secs "$ours")" "cp + sync $(secs "$theirs")" "${r}x of cp+sync" "<= 1.5x of cp+sync" "$(met "$r" 1.5 le)"

piped=$(median "$cli load $work/big.dxg save /dev/fd/3 3>&1 >/dev/null | cat >/dev/null")
r=$(ratio "$piped" "$ours")
row "load big.dxg, save it into a pipe" "$(secs "$piped")" "save to a file $(secs "$ours")" "${r}x of a file" "no slower (+-5%)" "$(met "$r" 1.05 le)"

# Peak memory against the size of the file worked on, and beyond what the
# program takes before it reads anything (its code and libraries), which
# weighs on small files.
own=$(peak "$cli --version")
row "Peak memory of the program alone (--version)" "$((own / 1000000)) MB" "-" "-" "-" ""
"$cli" load "$work/big.dxg" dump "$work/dump/big.bmp" >/dev/null
huge=$(stat -c %s "$work/huge.dxg")
for case in "load, save|$size|$cli load $work/big.dxg save $work/out/big.dxg" \
  "load, dump|$size|$cli load $work/big.dxg dump $work/dump/big.bmp" \
  "load, undump, save|$size|$cli load $work/big.dxg undump $work/dump/big.0000.bmp save $work/out/big.dxg" \
  "load, compress, save one 4096^2|$huge|$cli load $work/huge.dxg compress save $work/out/huge.dxg" \
  "load, compress, save 60 photo-like 1024^2|$(stat -c %s "$work/mid.dxg")|$cli load $work/mid.dxg compress save $work/out/mid.dxg" \
  "load, compress, save one 2048^2 photo (RLE8)|$(stat -c %s "$work/photo.dxg")|$cli load $work/photo.dxg compress save $work/out/photo.dxg"; do
  IFS='|' read -r what bytes command <<<"$case"
  p=$(peak "$command")
  r=$(ratio "$p" "$bytes")
  beyond=$(ratio "$((p - own))" "$bytes")
  row "Peak memory / file size: $what" "$((p / 1000000)) MB" "file $((bytes / 1000000)) MB" "${r}x (${beyond}x beyond own)" "<= 1.2x" "$(met "$r" 1.2 le)"
done
png_rows
echo
echo "The machine may be shared: figures vary from run to run."
