#!/usr/bin/env bash
# unpack over an existing folder, checked as a user would find the folder
# afterwards: killed at random moments, and run twice at once into the same
# folder, it leaves the previous folder or the new one whole (pictures.json
# and every file of one of them, byte for byte), pack of it gives the
# previous list or the new one, and the next run clears what a killed one
# left beside the folder.
#
#   scripts/folder_faults.sh [PIXMEND_CLI] [KILLS] [PAIRS]   (default build/pixmend-cli, 200, 50)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/pixmend-cli}")
kills=${2:-200}
pairs=${3:-50}
list=$(realpath tests/data/mixed_50.dxg)
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-folder-faults.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Two lists of the same pictures whose folders differ in every file: the
# list as it is and compressed with its first picture renamed. Each has its
# reference folder and the bytes pack+save gives of it.
cp "$list" a.dxg
"$cli" -q load a.dxg compress select 0 rename other save b.dxg
for v in a b; do
  "$cli" -q load $v.dxg unpack ref_$v
  "$cli" -q pack ref_$v save $v.packed.dxg
done
cmp -s ref_a/pictures.json ref_b/pictures.json && { echo "the two folders must differ" >&2; exit 1; }

# The folder holds one reference folder's files exactly (files of its own
# beside them stay too), and packs to that list.
check() {
  local what=$1 v
  for v in a b; do
    cmp -s p/d/pictures.json ref_$v/pictures.json || continue
    for f in ref_$v/*; do
      cmp -s "$f" "p/d/${f#ref_$v/}" || { fail "$what: ${f#ref_$v/} is not list $v's"; return; }
    done
    cmp -s p/d/user-notes.txt notes.txt || fail "$what: the user's file changed"
    "$cli" -q pack p/d save packed.dxg 2>/dev/null || { fail "$what: pack failed"; return; }
    cmp -s packed.dxg $v.packed.dxg || fail "$what: pack gives neither list"
    return
  done
  fail "$what: pictures.json is neither list's"
}

# Only the folder beside itself once a run went through whole.
settled() {
  [ "$(ls -A p)" = d ] || fail "$1: left beside the folder: $(ls -A p | grep -v '^d$' | tr '\n' ' ')"
}

echo "a note of the user's" >notes.txt
rm -rf p && mkdir p
"$cli" -q load a.dxg unpack p/d
cp notes.txt p/d/user-notes.txt
start=$(date +%s%N)
"$cli" -q load b.dxg unpack p/d
took=$((($(date +%s%N) - start) / 1000)) # microseconds
check "first run"

# ----------------------------------------------------------------- SIGKILL
left=0
for ((i = 0; i < kills; i++)); do
  v=$([ $((i % 2)) = 0 ] && echo a || echo b)
  "$cli" -q load $v.dxg unpack p/d &
  pid=$!
  sleep "$(awk -v t="$took" -v r="$RANDOM" 'BEGIN { printf "%.6f", t * 1.1 * r / 32768 / 1e6 }')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check "SIGKILL $i"
  [ "$(ls -A p)" = d ] || left=$((left + 1))
done
"$cli" -q load a.dxg unpack p/d
check "after the SIGKILLs"
settled "after the SIGKILLs"
echo "folder faults: $kills SIGKILLs of a $((took / 1000)) ms unpack ($left left work for the next run)"

# ------------------------------------------------------------- two at once
for ((i = 0; i < pairs; i++)); do
  "$cli" -q load a.dxg unpack p/d 2>err_a &
  first=$!
  "$cli" -q load b.dxg unpack p/d 2>err_b &
  second=$!
  wait "$first" || fail "pair $i: the first unpack failed: $(cat err_a)"
  wait "$second" || fail "pair $i: the second unpack failed: $(cat err_b)"
  check "pair $i"
  settled "pair $i"
done
echo "folder faults: $pairs pairs of unpacks into one folder"

if ((failures)); then
  echo "folder faults: $failures failures" >&2
  exit 1
fi
echo "folder faults: all passed"
