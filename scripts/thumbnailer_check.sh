#!/usr/bin/env bash
# Runs the thumbnailer entry's Exec line as a file manager does (the
# freedesktop thumbnail rules: %s the size, %i the file, %o the PNG to write)
# on every list of samples/ and tests/data/ and on the hostile corpus of
# fuzz/corpus/dxg, with the companion of BUILD_DIR first on the PATH. Each
# run must end within 2 s and 200 MB of memory; every list of samples/ and
# tests/data/ must give a PNG whose longer side is the size asked, and a
# hostile file either such a PNG or status 1 and no file.
# Usage: scripts/thumbnailer_check.sh [BUILD_DIR] [SIZE]   (default build/, 128)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
size=${2:-128}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
exec_line=$(sed -n 's/^Exec=//p' packaging/pixmend.thumbnailer)
[ -n "$exec_line" ] || { echo "packaging/pixmend.thumbnailer has no Exec line" >&2; exit 1; }

# The longer side of a PNG, from its header.
png_side() { python3 -c 'import struct,sys
d=open(sys.argv[1],"rb").read(24)
assert d[:8]==b"\x89PNG\r\n\x1a\n", "not a PNG"
w,h=struct.unpack(">II",d[16:24]); print(max(w,h))' "$1"; }

failures=0 written=0 refused=0 slowest=0 largest=0
check() { # FILE MUST_WRITE
  local file=$1 must=$2 out=$work/out.png status=0
  rm -f "$out"
  # Exec lines are split into words without a shell, as file managers do.
  local -a argv=()
  for word in $exec_line; do
    case $word in
    %s) argv+=("$size") ;; %i) argv+=("$file") ;; %o) argv+=("$out") ;; *) argv+=("$word") ;;
    esac
  done
  PATH="$build:$PATH" /usr/bin/time -f '%e %M' -o "$work/usage" \
    timeout -s KILL 10 "${argv[@]}" >/dev/null 2>"$work/err" || status=$?
  # time puts "Command exited with non-zero status N" before its line then.
  read -r seconds kilobytes < <(tail -n 1 "$work/usage") || { seconds=99; kilobytes=0; }
  awk -v s="$seconds" -v m="$slowest" 'BEGIN { exit !(s > m) }' && slowest=$seconds
  ((kilobytes > largest)) && largest=$kilobytes
  if awk -v s="$seconds" 'BEGIN { exit !(s > 2) }' || ((kilobytes > 200 * 1024)); then
    echo "$file: ${seconds} s, ${kilobytes} KB" >&2
    failures=$((failures + 1))
  fi
  if ((status == 0)) && [ -s "$out" ] && [ "$(png_side "$out")" = "$size" ]; then
    written=$((written + 1))
  elif ((status == 1)) && [ ! -e "$out" ] && ((!must)); then
    refused=$((refused + 1))
  else
    echo "$file: status $status, $(head -c 300 "$work/err")" >&2
    failures=$((failures + 1))
  fi
}

for file in samples/*.dxg tests/data/*.dxg; do check "$file" 1; done
for file in fuzz/corpus/dxg/*; do check "$file" 0; done
echo "thumbnails: $written written, $refused refused, slowest ${slowest} s, most memory $((largest / 1024)) MB"
((failures == 0)) || { echo "thumbnailer check: $failures failures" >&2; exit 1; }
