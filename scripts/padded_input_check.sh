#!/usr/bin/env bash
# Padded hostile input against the companion of BUILD_DIR, each run bounded
# in time and memory:
# - a 40000 x 40000 PNG of 1.56 MB of image data with a 4 MB private chunk
#   (1.6 GB of pixels that the padding must not pay for), read by undump and
#   by pack: refused within 0.5 s and 100 MB;
# - a pictures.json after 256 MB of whitespace: packed within its size and
#   64 MB more.
# Usage: scripts/padded_input_check.sh [BUILD_DIR]   (default build/)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build}")/pixmend-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The PNG: every piece of rows after the first deflates to the same bytes
# after a full flush, so 1.6 GB of zeros is coded by deflating three pieces.
python3 - "$work/big.png" <<'EOF'
import struct, sys, zlib
size, rows_a_piece = 40000, 100
piece = bytes((size + 1) * rows_a_piece)  # filter byte and indices, all 0
deflate = zlib.compressobj(9)
first = deflate.compress(piece) + deflate.flush(zlib.Z_FULL_FLUSH)
repeated = deflate.compress(piece) + deflate.flush(zlib.Z_FULL_FLUSH)
end = deflate.flush(zlib.Z_FINISH)[:-4]
pieces = size // rows_a_piece
checksum = 1
for _ in range(pieces):
    checksum = zlib.adler32(piece, checksum)
data = first + repeated * (pieces - 1) + end + struct.pack(">I", checksum)
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">II", size, size) + bytes([8, 3, 0, 0, 0]))
       + chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255])) + chunk(b"prVt", b"x" * (4 << 20))
       + chunk(b"IDAT", data) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
EOF

failures=0
# run NAME SECONDS MEGABYTES STATUS COMMAND...: runs the companion, checks
# its status, time and peak memory, and prints them.
run() {
  local name=$1 seconds_most=$2 megabytes_most=$3 status_wanted=$4 status=0
  shift 4
  /usr/bin/time -f '%e %M' -o "$work/usage" timeout -s KILL 20 "$cli" "$@" \
    >/dev/null 2>"$work/err" || status=$?
  read -r seconds kilobytes < <(tail -n 1 "$work/usage")
  echo "$name: status $status, ${seconds} s, $((kilobytes / 1024)) MB"
  if ((status != status_wanted)) ||
    awk -v s="$seconds" -v m="$seconds_most" 'BEGIN { exit !(s > m) }' ||
    ((kilobytes > megabytes_most * 1024)); then
    echo "$name: wanted status $status_wanted within $seconds_most s and $megabytes_most MB" >&2
    head -c 500 "$work/err" >&2
    failures=$((failures + 1))
  fi
}

cp samples/ships.dxg "$work/ships.dxg"
cp "$work/big.png" "$work/ships.0000.png"
run "undump of the padded PNG" 0.5 100 1 -q load "$work/ships.dxg" undump "$work/ships.0000.png"
grep -q "40000×40000 pixels need 1600 MB" "$work/err" || {
  echo "undump: not the budget's refusal: $(head -c 300 "$work/err")" >&2
  failures=$((failures + 1))
}

"$cli" -q load "$work/ships.dxg" unpack "$work/folder"
cp "$work/big.png" "$work/folder/0000.png"
run "pack of the padded PNG" 0.5 100 1 -q pack "$work/folder"

# The folder's own pictures.json, after 256 MB of whitespace.
"$cli" -q load "$work/ships.dxg" unpack "$work/spaces"
json=$work/spaces/pictures.json
{ head -c $((256 << 20)) /dev/zero | tr '\0' ' '; cat "$json"; } >"$json.new"
mv "$json.new" "$json"
run "pack after 256 MB of whitespace" 30 $((256 + 64)) 0 -q pack "$work/spaces"

((failures == 0)) || { echo "padded input check: $failures failures" >&2; exit 1; }
echo "padded input check: all bounded"
