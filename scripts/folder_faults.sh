#!/usr/bin/env bash
# unpack over an existing folder, checked as a user would find the folder
# afterwards: killed at random moments, and run twice at once into the same
# folder, it leaves the previous folder or the new one whole (pictures.json
# and every file of one of them, byte for byte), pack of it gives the
# previous list or the new one, and the next run clears what a killed one
# left beside the folder.
#
# dump of 150 pictures over an existing numbered set, in a folder with files
# of the user's, alike: killed at random moments, it leaves the previous set
# or the new one whole (every numbered file of one of them and none of the
# other, byte for byte) in at least 99 of 100 kills, the next unDump of the
# set completes what a kill inside the switch left, finds one set whole and
# reads it as such; two dumps of different lists into one folder at once
# leave one of the two sets whole and nothing beside it.
#
#   scripts/folder_faults.sh [PIXMEND_CLI] [KILLS] [PAIRS] [DUMP_KILLS] [DUMP_PAIRS]
#                            (default build/pixmend-cli, 200, 50, 100, 30)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/pixmend-cli}")
kills=${2:-200}
pairs=${3:-50}
dump_kills=${4:-100}
dump_pairs=${5:-30}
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

# ------------------------------------------------------------------ dump
# Three lists of 150 pictures whose PNG sets differ: a's pictures three times
# over (A), A with its first picture moved to the end (C: every number holds
# another picture), and the first 60 of C (D: a set of fewer files over one
# of more). Each has its reference set, the sums of its files, and what
# unDump of list A makes of that set (the status, and the list saved).
"$cli" -q load a.dxg unpack thrice
python3 - thrice <<'PYTHON'
import json, shutil, sys
folder = sys.argv[1]
with open(f"{folder}/pictures.json") as f:
    doc = json.load(f)
pictures = list(doc["pictures"])
for copy in (1, 2):
    for picture in doc["pictures"]:
        picture = json.loads(json.dumps(picture))
        picture["name"] += f"-{copy}"
        if picture.get("file"):
            name = f"{copy}-{picture['file']}"
            shutil.copyfile(f"{folder}/{picture['file']}", f"{folder}/{name}")
            picture["file"] = name
        pictures.append(picture)
doc["pictures"] = pictures
with open(f"{folder}/pictures.json", "w") as f:
    json.dump(doc, f)
PYTHON
"$cli" -q pack thrice save A.dxg
"$cli" -q load A.dxg select 0 move 149 save C.dxg
removes=$(for ((n = 60; n < 150; n++)); do printf 'select 60 remove '; done)
# shellcheck disable=SC2086
"$cli" -q load C.dxg $removes save D.dxg
for v in A C D; do
  "$cli" -q load $v.dxg dump set_$v/set.png
  (cd set_$v && md5sum set.*) >set_$v.sums
  set +e
  "$cli" -q load A.dxg undump set_$v/set.0000.png save undumped_$v.dxg 2>/dev/null
  echo $? >undumped_$v.status
  set -e
done
[ "$(wc -l <set_A.sums)" -ge 100 ] || { echo "list A must dump 100 files or more" >&2; exit 1; }
cmp -s undumped_A.status undumped_C.status && cmp -s undumped_A.dxg undumped_C.dxg &&
  { echo "unDump must tell set A from set C" >&2; exit 1; }

# The reference set whose files the numbered files in q/ are exactly (none
# of another beside them), or nothing.
set_in_q() {
  local have v
  have=$(cd q && md5sum set.* 2>/dev/null || true)
  for v in A C D; do
    [ "$have" = "$(cat set_$v.sums)" ] && { echo $v; return; }
  done
  return 0
}
# The numbered files in q/ are one reference set's exactly, the user's files
# beside them are as they were, and unDump (which ran before, and found the
# set whole after completing what a killed dump left) read that set.
set_check() {
  local what=$1 status=$2 v
  v=$(set_in_q)
  [ -n "$v" ] || { fail "$what: the numbered files are no set's: $(cd q && ls set.* | tr '\n' ' ')"; return; }
  cmp -s q/notes.txt notes.txt && cmp -s q/other.0000.png set_A/set.0000.png ||
    fail "$what: the user's files changed"
  if [ -n "$status" ]; then
    [ "$status" = "$(cat undumped_$v.status)" ] || fail "$what: unDump's status $status on set $v"
    [ "$status" != 0 ] || cmp -s undumped.dxg undumped_$v.dxg ||
      fail "$what: unDump read set $v otherwise than from that set alone"
  fi
}
set_settled() {
  local left
  left=$(ls -A q | grep -v -x -E 'set\.[0-9A-F]{4}\.(png|jpg|gif|bmp)|notes\.txt|other\.0000\.png' || true)
  [ -z "$left" ] || fail "$1: left in the folder: $(echo $left)"
}

rm -rf q && mkdir q
cp notes.txt q/notes.txt
cp set_A/set.0000.png q/other.0000.png
"$cli" -q load A.dxg dump q/set.png
set_check "first dump" ""
# How long a dump takes: the middle one of three.
took=$(for v in C A C; do
  start=$(date +%s%N)
  "$cli" -q load $v.dxg dump q/set.png
  echo $((($(date +%s%N) - start) / 1000)) # microseconds
done | sort -n | sed -n 2p)

# Each kill is looked at before the next run: the set is whole, but for a
# kill inside the switch's renames and removals (at most 1 in 100 kills
# during a dump), whose record the next run (here unDump) completes.
during=0
recorded=0
mixed=0
for ((i = 0; i < dump_kills; i++)); do
  v=$(echo A C D | cut -d' ' -f$((i % 3 + 1)))
  delay=$(awk -v t="$took" -v r="$RANDOM" 'BEGIN { printf "%.6f", t * 1.1 * r / 32768 / 1e6 }')
  "$cli" -q load $v.dxg dump q/set.png &
  pid=$!
  sleep "$delay"
  kill -KILL "$pid" 2>/dev/null || true
  set +e
  wait "$pid" 2>/dev/null
  [ $? = 137 ] && during=$((during + 1))
  set -e
  ls -d q/.set.set.pixmend.*/switch >/dev/null 2>&1 && recorded=$((recorded + 1))
  [ -n "$(set_in_q)" ] || mixed=$((mixed + 1))
  set +e
  "$cli" -q load A.dxg undump q/set.0000.png save undumped.dxg 2>/dev/null
  status=$?
  set -e
  set_check "dump SIGKILL $i" "$status"
done
"$cli" -q load A.dxg dump q/set.png
set_check "after the dump SIGKILLs" ""
set_settled "after the dump SIGKILLs"
((mixed <= (during + 99) / 100)) || fail "$mixed of $during SIGKILLs during a dump left a mixed set"
echo "folder faults: $dump_kills SIGKILLs of a $((took / 1000)) ms dump of $(wc -l <set_A.sums) files, $during during it ($recorded left a recorded switch, $mixed a mixed set; each was whole after the next unDump)"

for ((i = 0; i < dump_pairs; i++)); do
  first=A
  second=$([ $((i % 2)) = 0 ] && echo C || echo D)
  "$cli" -q load $first.dxg dump q/set.png 2>err_a &
  one=$!
  "$cli" -q load $second.dxg dump q/set.png 2>err_b &
  two=$!
  wait "$one" || fail "dump pair $i: the first dump failed: $(cat err_a)"
  wait "$two" || fail "dump pair $i: the second dump failed: $(cat err_b)"
  set_check "dump pair $i" ""
  set_settled "dump pair $i"
done
echo "folder faults: $dump_pairs pairs of dumps into one folder"

if ((failures)); then
  echo "folder faults: $failures failures" >&2
  exit 1
fi
echo "folder faults: all passed"
