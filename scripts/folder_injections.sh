#!/usr/bin/env bash
# I/O errors injected into the folder commands of pixmend-cli, each run checked
# as the user would find the folder afterwards: their own files present and
# unchanged, and the previous folder (or set) or the new one whole, never a
# mix; a failed run exits 1 with a message, a run that exits 0 leaves the new
# one. Work a failed run leaves behind is settled by the next plain run, which
# must leave nothing but the new folder (or set) and the user's files.
#
#  a. unpack of one list over a folder unpacked from another, which holds the
#     user's notes.txt and a subfolder of theirs;
#  b. dump (PNG) of one list over the numbered set of another, beside the
#     user's notes.txt and a file of another set (other.0000.png).
#
# Every call of the kinds that read, make, name and remove folder entries
# (getdents64, openat, mkdirat, renameat2, renameat, linkat, unlinkat and
# their older forms, as the program makes them), and every sync, fails in
# turn with EIO and with ENOSPC, from the program's first open of the list on.
#
#   scripts/folder_injections.sh [PIXMEND_CLI]   (default build/pixmend-cli)
set -euo pipefail
shopt -s extglob
cd "$(dirname "$0")/.."
command -v strace >/dev/null || scripts/setup.sh
cli=$(realpath "${1:-build/pixmend-cli}")
samples=$(realpath samples)
data=$(realpath tests/data)
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-injections.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Everything under a folder, one line each: the path, its kind and for a
# file its checksum.
manifest() {
  (cd "$1" && find . -mindepth 1 \( -type f -printf '%p f ' -exec sha1sum {} \; \) -o \
    \( ! -type f -printf '%p %y\n' \) | awk '{ print $1, $2, $3 }' | sort)
}

# The two lists: the old content and the new one.
cp "$samples/ships.dxg" old.dxg
cp "$data/other_choices.dxg" new.dxg
kinds='getdents64|openat|open|mkdirat|mkdir|renameat2|renameat|rename|linkat|link|unlinkat|unlink|rmdir|fsync|fdatasync'

# The calls of the kinds above that a clean run of COMMAND (in the current
# folder) makes from its first open of a DXG file on, as "name count", and
# for each the number of its calls before that open ("name count before").
calls_of() {
  strace -qq -o "$work/trace.txt" "$@" >/dev/null 2>&1
  awk -v kinds="^($kinds)\\\\(" '
    match($0, /^[a-z_0-9]+\(/) {
      name = substr($0, 1, RLENGTH - 1)
      if ($0 !~ kinds) next
      if (!started && /\.dxg"/) started = 1
      if (started) count[name]++; else before[name]++
    }
    END { for (n in count) print n, count[n], before[n] + 0 }' "$work/trace.txt" | sort
}

runs=0
# inject_all CASE HOLDER COMMAND...: every call that calls_of finds in a clean
# run of COMMAND (in the folder HOLDER, after CASE_setup) fails in turn, with
# each error. CASE_state prints what the user finds (without work folders),
# CASE_left the work folders left; CASE_old.txt and CASE_new.txt hold the
# state before and after a clean run.
inject_all() {
  local case=$1 holder=$2
  shift 2
  "${case}_setup"
  mapfile -t calls < <(cd "$holder" && calls_of "$@")
  [ "${#calls[@]}" -gt 0 ] || { echo "$case: no calls traced" >&2; exit 1; }
  local old new entry call count before n status what have
  old=$(cat "${case}_old.txt")
  new=$(cat "${case}_new.txt")
  for error in EIO ENOSPC; do
    for entry in "${calls[@]}"; do
      read -r call count before <<<"$entry"
      for ((n = 1; n <= count; n++)); do
        "${case}_setup"
        runs=$((runs + 1))
        what="$case: $call #$n fails with $error"
        set +e
        (cd "$holder" && timeout 60 strace -qq -o /dev/null \
          -e inject="$call:error=$error:when=$((before + n))" "$@" >../out.txt 2>../err.txt)
        status=$?
        set -e
        have=$("${case}_state")
        if [ "$status" -eq 0 ]; then
          [ "$have" = "$new" ] ||
            fail "$what: status 0 but not the new one whole: $(diff <(echo "$have") <(echo "$new") | head -5)"
        elif [ "$status" -eq 1 ]; then
          grep -q '^pixmend-cli: ' err.txt || fail "$what: status 1 without a message"
          [ "$have" = "$old" ] || [ "$have" = "$new" ] ||
            fail "$what: status 1 and neither the old nor the new one whole: $(diff <(echo "$have") <(echo "$old") | head -5); $(head -c 300 err.txt)"
        else
          fail "$what: exit status $status: $(head -c 300 err.txt)"
        fi
        # A plain run afterwards settles whatever was left.
        (cd "$holder" && timeout 60 "$@" >/dev/null 2>../err.txt) ||
          fail "$what: the plain run after it failed: $(head -c 300 err.txt)"
        [ "$("${case}_state")" = "$new" ] || fail "$what: after a plain run, not the new one whole"
        [ -z "$("${case}_left")" ] || fail "$what: after a plain run, left: $("${case}_left")"
      done
    done
  done
}

# Names in a folder matching a pattern, one a line.
names_in() {
  local folder=$1 pattern=$2 path
  for path in "$folder"/.* "$folder"/*; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    case ${path##*/} in . | ..) continue ;; esac
    # shellcheck disable=SC2254
    case ${path##*/} in $pattern) echo "${path##*/}" ;; esac
  done
}

# ----------------------------------------------------------------- a. unpack
# The folder f lives alone in u/; work folders go beside it there.
rm -rf template && mkdir -p template/u
"$cli" -q load old.dxg unpack template/u/f
echo mine >template/u/f/notes.txt
mkdir template/u/f/sub && echo kept >template/u/f/sub/log
unpack_setup() { rm -rf u && cp -a template/u u; }
unpack_state() { manifest u | grep -v '\.pixmend\.' || true; }
unpack_left() { names_in u '!(f)'; }
unpack_setup
unpack_state >unpack_old.txt
(cd u && "$cli" -q load ../new.dxg unpack f)
unpack_state >unpack_new.txt
if cmp -s unpack_old.txt unpack_new.txt || ! grep -q '^./f/notes.txt f ' unpack_new.txt ||
  ! grep -q '^./f/sub/log f ' unpack_new.txt; then
  echo "a clean unpack must change the folder and keep the user's files" >&2
  exit 1
fi
before_runs=$runs
inject_all unpack u "$cli" -q load ../new.dxg unpack f
echo "folder injections: $((runs - before_runs)) runs of unpack"

# ------------------------------------------------------------------- b. dump
rm -rf template && mkdir -p template/d
"$cli" -q load old.dxg dump template/d/x.png
echo mine >template/d/notes.txt
echo other >template/d/other.0000.png
dump_setup() { rm -rf d && cp -a template/d d; }
dump_state() { manifest d | grep -v '\.pixmend\.' || true; }
dump_left() { names_in d '*.pixmend.*'; }
dump_setup
dump_state >dump_old.txt
(cd d && "$cli" -q load ../new.dxg dump x.png)
dump_state >dump_new.txt
cmp -s dump_old.txt dump_new.txt && { echo "the two sets must differ" >&2; exit 1; }
before_runs=$runs
inject_all dump d "$cli" -q load ../new.dxg dump x.png
echo "folder injections: $((runs - before_runs)) runs of dump"

if ((failures)); then
  echo "folder injections: $failures failures in $runs runs" >&2
  exit 1
fi
echo "folder injections: all $runs runs passed"
