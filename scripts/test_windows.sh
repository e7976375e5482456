#!/usr/bin/env bash
# Tests pixmend-cli.exe (scripts/build_windows.sh --tests) under Wine:
#  1. the platform layer's fault-seam tests built for Windows
#     (test_platform_faults.exe: every call of a save, a dump set's switch and
#     a folder's switch failed in turn);
#  2. byte identity with the Linux program over samples/, tests/data/ and
#     the fuzz corpus (every fourth file; --all for each): load+save,
#     compress+save, --json info, names, BMP and PNG dumps, unpack+pack; the
#     status, standard output and error (paths read the same) and every file
#     written must match;
#  3. Windows' own promises: names in UTF-16 (勇者.dxg in a folder "ü ñ", drive
#     letters, backslashes, \\?\ prefixes), a list held open without sharing
#     refused with status 1 and its name, a save failed at each of its calls
#     leaving the old or the whole new bytes and no work file, and a device
#     name refused.
# Every run is bounded by timeout; Wine's prefix lives in build-windows/wine.
#
#   scripts/test_windows.sh [--all] [LINUX-CLI]    (default build/pixmend-cli)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
all=0
if [ "${1:-}" = "--all" ]; then
  all=1
  shift
fi
linux=$(realpath "${1:-build/pixmend-cli}")
exe=$root/build-windows/pixmend-cli.exe
faults=$root/build-windows/test_platform_faults.exe
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
for need in "$linux" "$exe" "$faults" "$wine"; do
  [ -f "$need" ] || {
    echo "missing: $need (scripts/build.sh, scripts/build_windows.sh --tests, scripts/setup.sh)" >&2
    exit 2
  }
done
export WINEPREFIX=$root/build-windows/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8
passed=0
failed=0
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  echo "FAIL: $*"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The Windows program called as the Linux one is: its paths (Z:/...) read as
# Linux paths, its status kept.
win_cli=$work/pixmend-cli-wine
cat >"$win_cli" <<WRAP
#!/usr/bin/env bash
"$wine" "$exe" "\$@" 2>"$work/wine-stderr" | sed -e 's|Z:/|/|g'
status=\${PIPESTATUS[0]}
sed -e 's|Z:/|/|g' "$work/wine-stderr" >&2
exit \$status
WRAP
chmod +x "$win_cli"

# Wine's first start makes its prefix.
timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || true

echo "== fault-seam tests under Wine"
if (cd "$work" && timeout 600 "$wine" "$faults" --gtest_brief=1) >"$work/faults.log" 2>&1; then
  pass
else
  fail "test_platform_faults.exe"
  tail -30 "$work/faults.log"
fi

echo "== byte identity with the Linux program"
files=(samples/*.dxg tests/data/*.dxg)
index=0
for f in fuzz/corpus/dxg/*; do
  if ((all || index % 4 == 0)); then
    files+=("$f")
  fi
  index=$((index + 1))
done
run_dir=$work/run
run_route() {
  local program=$1 kept=$2 route=$3 file=$4
  rm -rf "$run_dir" "$kept" && mkdir -p "$run_dir" "$kept"
  cp "$file" "$run_dir/in.dxg"
  local status=0
  (
    cd "$run_dir" || exit 99
    case $route in
    save) timeout 60 "$program" load in.dxg save out.dxg ;;
    compress) timeout 60 "$program" load in.dxg compress save out.dxg ;;
    info) timeout 60 "$program" --json load in.dxg info ;;
    names) timeout 60 "$program" -q load in.dxg names ;;
    bmp) timeout 60 "$program" load in.dxg dump out.bmp ;;
    png) timeout 60 "$program" load in.dxg dump out.png ;;
    unpack)
      timeout 60 "$program" load in.dxg unpack folder &&
        timeout 60 "$program" pack folder save packed.dxg
      ;;
    esac
  ) >"$kept/stdout" 2>"$kept/stderr" || status=$?
  echo "$status" >"$kept/status"
  rm -f "$run_dir/in.dxg"
  (cd "$run_dir" && find . -type f ! -name '.*.set.pixmend.lock' | LC_ALL=C sort |
    while read -r name; do
      printf '%s %s\n' "$(sha256sum <"$name" | cut -d' ' -f1)" "$name"
    done) >"$kept/files"
}
differences=0
for file in "${files[@]}"; do
  for route in save compress info names bmp png unpack; do
    run_route "$linux" "$work/linux" "$route" "$file"
    run_route "$win_cli" "$work/windows" "$route" "$file"
    if diff -r "$work/linux" "$work/windows" >"$work/diff" 2>&1; then
      pass
    else
      differences=$((differences + 1))
      fail "$route $file"
      head -20 "$work/diff"
    fi
  done
done
echo "differences: $differences over ${#files[@]} lists"

echo "== names, paths, faults and sharing"
cd "$work" || exit 1
here_windows="Z:$(pwd | tr / '\\')"
mkdir -p "ü ñ"
cp "$root/samples/ships.dxg" "ü ñ/勇者.dxg"
"$linux" load "ü ñ/勇者.dxg" compress save expected.dxg >/dev/null
same_as_expected() { # label file
  if cmp -s expected.dxg "$2"; then pass; else fail "$1"; fi
}
timeout 60 "$wine" "$exe" -q load "ü ñ/勇者.dxg" compress save "ü ñ/勇者 out.dxg" >/dev/null 2>&1
same_as_expected "a UTF-8 name in a folder with spaces" "ü ñ/勇者 out.dxg"
timeout 60 "$wine" "$exe" -q load "$here_windows\\ü ñ\\勇者.dxg" compress \
  save "$here_windows\\back.dxg" >/dev/null 2>&1
same_as_expected "a drive letter and backslashes" back.dxg
timeout 60 "$wine" "$exe" -q load "\\\\?\\$here_windows\\ü ñ\\勇者.dxg" compress \
  save "\\\\?\\$here_windows\\long.dxg" >/dev/null 2>&1
same_as_expected "a \\\\?\\ prefix" long.dxg

# A save failed at each of its calls (the seam, armed from outside) leaves
# the old or the whole new bytes and no work file.
cp "$root/samples/ships.dxg" fault.dxg
"$linux" load fault.dxg compress save fault-new.dxg >/dev/null
for kind in open read write sync close status rename remove; do
  for nth in 1 2 3 4; do
    cp "$root/samples/ships.dxg" fault.dxg
    PIXMEND_FAIL_CALL="$kind:$nth:5" timeout 60 "$wine" "$exe" -q load fault.dxg \
      compress save fault.dxg >/dev/null 2>&1
    if ! cmp -s fault.dxg "$root/samples/ships.dxg" && ! cmp -s fault.dxg fault-new.dxg; then
      fail "a save failed at $kind #$nth left other bytes"
    elif ls -a | grep -q 'pixmend.*\.tmp'; then
      fail "a save failed at $kind #$nth left a work file"
    else
      pass
    fi
  done
done

# A list held open by another program without sharing is refused by name.
cat >hold.c <<'C'
#include <stdio.h>
#include <windows.h>
int wmain(int argc, wchar_t** argv) {
    HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0,
                              NULL);
    if (argc < 2 || file == INVALID_HANDLE_VALUE)
        return 1;
    printf("held\n");
    fflush(stdout);
    Sleep(20000);
    return 0;
}
C
if x86_64-w64-mingw32-gcc-posix -municode -O2 hold.c -o hold.exe 2>/dev/null; then
  cp "$root/samples/ships.dxg" held.dxg
  timeout 30 "$wine" hold.exe held.dxg >hold.out 2>/dev/null &
  holder=$!
  for _ in $(seq 200); do
    grep -q held hold.out 2>/dev/null && break
    sleep 0.1
  done
  status=0
  timeout 60 "$wine" "$exe" load held.dxg names >/dev/null 2>held.err || status=$?
  if [ "$status" = 1 ] && grep -q 'held.dxg is in use by another program' held.err; then
    pass
  else
    fail "a list held without sharing: status $status, $(cat held.err)"
  fi
  kill "$holder" 2>/dev/null
  wait "$holder" 2>/dev/null
else
  fail "could not build the holding program"
fi

# No file is made under a device's name: the pictures of "AUX.bmp" would be
# AUX.0000.bmp and on, which Windows takes for the AUX device.
status=0
timeout 60 "$wine" "$exe" -q load "$root/samples/ships.dxg" dump AUX.bmp >/dev/null 2>device.err ||
  status=$?
if [ "$status" = 1 ] && ! ls AUX.* >/dev/null 2>&1; then
  pass
else
  fail "a device name: status $status"
fi

echo "windows: $passed passed, $failed failed"
((failed == 0))
