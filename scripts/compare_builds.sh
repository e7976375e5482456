#!/usr/bin/env bash
# Runs two builds of pixmend-cli side by side on every list of samples/,
# tests/data/ and fuzz/corpus/dxg/ (or the files given after the two
# programs), through the routes a change must not alter unless it means to:
#
#   load FILE save OUT.dxg
#   load FILE compress save OUT.dxg
#   --json load FILE info
#   load FILE dump OUT.bmp
#
# and prints each difference in status, standard output, standard error or
# the bytes written. Both run in the same folder, so the paths their lines
# name are the same. Ends with status 1 when anything differs.
#
#   scripts/compare_builds.sh BEFORE/pixmend-cli AFTER/pixmend-cli [FILE...]
#
# For a change to the core: build the commit before it into a folder of its
# own (git worktree add, then scripts/build.sh pixmend-cli there).
set -uo pipefail
cd "$(dirname "$0")/.."

if (($# < 2)); then
  echo "usage: scripts/compare_builds.sh BEFORE-CLI AFTER-CLI [FILE...]" >&2
  exit 2
fi
before=$(realpath "$1")
after=$(realpath "$2")
shift 2
if (($#)); then
  files=("$@")
else
  files=(samples/*.dxg tests/data/*.dxg fuzz/corpus/dxg/*)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
run_dir="$work/run"

# Runs one route with program in run_dir and keeps what it gave in kept.
run_route() {
  local program=$1 kept=$2 route=$3 file=$4
  rm -rf "$run_dir" && mkdir -p "$run_dir" "$kept"
  cp "$file" "$run_dir/in.dxg"
  local status=0
  (
    cd "$run_dir" || exit 99
    case $route in
    save) timeout 60 "$program" load in.dxg save out.dxg ;;
    compress) timeout 60 "$program" load in.dxg compress save out.dxg ;;
    info) timeout 60 "$program" --json load in.dxg info ;;
    dump) timeout 60 "$program" load in.dxg dump out.bmp ;;
    esac
  ) >"$kept/stdout" 2>"$kept/stderr" || status=$?
  echo "$status" >"$kept/status"
  rm -f "$run_dir/in.dxg"
  # The files written, by name and bytes.
  (cd "$run_dir" && find . -type f | LC_ALL=C sort | while read -r name; do
    printf '%s %s\n' "$(sha256sum <"$name" | cut -d' ' -f1)" "$name"
  done) >"$kept/files"
}

compared=0
differing=0
for file in "${files[@]}"; do
  [[ -f $file ]] || continue
  for route in save compress info dump; do
    run_route "$before" "$work/before" "$route" "$file"
    run_route "$after" "$work/after" "$route" "$file"
    compared=$((compared + 1))
    if ! diff -r "$work/before" "$work/after" >"$work/diff"; then
      differing=$((differing + 1))
      echo "== $file ($route)"
      head -20 "$work/diff"
    fi
    rm -rf "$work/before" "$work/after"
  done
done
echo "$compared runs compared, $differing differ"
((differing == 0))
