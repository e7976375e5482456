#!/usr/bin/env bash
# Faults injected into saves of pixmend-cli, each checked as a user would find
# the files afterwards: a save that fails says so (status 1, a message naming
# the file) and leaves the previous file as it was; one that succeeds leaves
# the new bytes; nothing else is ever left in the folder.
#
#  1. Every system call of `load a.dxg save b.dxg` fails in turn (ENOSPC, EIO,
#     EDQUOT, by strace), over an ordinary target, the loaded file itself and
#     a file with another hard link (rewritten where it is: old or new bytes,
#     never a mix); and every call of a dump over a larger set of edited
#     files (the whole edited set or the whole dump, never a mix).
#  2. SIGKILL at random moments of a save of about 100 MB.
#  3. A folder out of inodes (a tmpfs, when run as root), a pipe without a
#     reader, and an input cut short inside its last page or overwritten while
#     the save runs.
#
#   scripts/save_faults.sh [PIXMEND_CLI] [KILLS]   (default build/pixmend-cli, 100)
set -euo pipefail
cd "$(dirname "$0")/.."
command -v strace >/dev/null || scripts/setup.sh
cli=$(realpath "${1:-build/pixmend-cli}")
kills=${2:-100}
samples=$(realpath samples)
work=$(mktemp -d "${TMPDIR:-/tmp}/pixmend-faults.XXXXXX")
mounted=
cleanup() {
  [ -z "$mounted" ] || umount "$mounted" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# What a target folder may hold afterwards: its own files, nothing more.
only_files() {
  local folder=$1
  shift
  local have want
  have=$(ls -A "$folder" | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$have" = "$want" ]
}

# The two contents: the sample, and the sample compressed.
cp "$samples/ships.dxg" old.dxg
"$cli" -q load old.dxg compress save new.dxg
cmp -s old.dxg new.dxg && { echo "the two contents must differ" >&2; exit 1; }

# ----------------------------------------------------------------- 1. each call
# Three ways to save new.dxg's bytes over a file holding old.dxg's; each runs
# in t/ (the target's folder), the hard link's second name lives in links/.
setup_case() {
  rm -rf t links && mkdir t links
  cp old.dxg t/b.dxg
  case $1 in
  ordinary | linked) cp new.dxg a.dxg ;;
  esac
  [ "$1" = linked ] && ln t/b.dxg links/b.dxg
  return 0
}
command_of() {
  case $1 in
  ordinary | linked) echo "load ../a.dxg save b.dxg" ;;
  loaded) echo "load b.dxg compress save b.dxg" ;;
  esac
}

# The calls a clean run makes once the program's own work begins (at the
# first open of a DXG file), by name and count. Only the main thread is
# traced: strace counts each thread's calls apart, and the files are opened,
# written and named there.
calls_of() {
  local case=$1
  setup_case "$case"
  (cd t && strace -qq -o ../trace.txt "$cli" -q $(command_of "$case") >/dev/null 2>&1)
  cmp -s t/b.dxg new.dxg || { echo "a clean $case save went wrong" >&2; exit 1; }
  awk '
    !started && /open(at)?\(.*\.dxg"/ { started = 1 }
    started {
        if (match($0, /^[a-z_0-9]+\(/)) {
        name = substr($0, 1, RLENGTH - 1)
        # The kernel never fails brk with an error code (it returns the old
        # break), so an injected one only confuses the C library.
        if (name != "exit_group" && name != "futex" && name != "rt_sigreturn" && name != "brk") count[name]++
      }
    }
    END { for (n in count) print n, count[n] }' trace.txt | sort
}

runs=0
for case in ordinary loaded linked; do
  mapfile -t calls < <(calls_of "$case")
  # The last sync is of the folder, after the new file took the name.
  last_fsync=$(printf '%s\n' "${calls[@]}" | awk '$1 == "fsync" { print $2 }')
  for error in ENOSPC EIO EDQUOT; do
    for entry in "${calls[@]}"; do
      read -r call count <<<"$entry"
      # Calls before the program's own work are counted in "when".
      before=$(awk -v c="$call" '
        /open(at)?\(.*\.dxg"/ { exit }
        index($0, c "(") == 1 { n++ }
        END { print n + 0 }' trace.txt)
      for ((n = 1; n <= count; n++)); do
        setup_case "$case"
        runs=$((runs + 1))
        set +e
        (cd t && timeout 60 strace -qq -o /dev/null \
          -e inject="$call:error=$error:when=$((before + n))" \
          "$cli" -q $(command_of "$case") >../out.txt 2>../err.txt)
        status=$?
        set -e
        what="$case: $call #$n fails with $error"
        if [ "$status" -eq 0 ]; then
          cmp -s t/b.dxg new.dxg || fail "$what: status 0 but the target is not the new file"
        elif [ "$status" -eq 1 ]; then
          grep -q -E '(a|b)\.dxg' err.txt || fail "$what: the message names no file: $(cat err.txt)"
          if cmp -s t/b.dxg old.dxg; then
            :
          elif cmp -s t/b.dxg new.dxg && { [ "$case" = linked ] ||
            { [ "$call" = fsync ] && [ "$n" = "$last_fsync" ]; }; }; then
            :
          else
            fail "$what: status 1 and the target is neither as it was nor new"
          fi
        else
          fail "$what: exit status $status: $(head -c 300 err.txt)"
        fi
        only_files t b.dxg || fail "$what: left in the folder: $(ls -A t | tr '\n' ' ')"
        if [ "$case" = linked ]; then
          [ "$(stat -c %h t/b.dxg)" = 2 ] || fail "$what: the hard link lost its identity"
        fi
      done
    done
  done
done
echo "save faults: $runs injected faults"

# Dump over an edited set with two numbered files more: a failed dump leaves
# the whole edited set, a done one the whole dump and no file of the edited
# set beside it.
mkdir dumped edited
"$cli" -q load old.dxg dump dumped/
pictures=$(ls dumped)
first=$(echo "$pictures" | head -1)
extra="${first%%.*}.00F0.bmp ${first%%.*}.00F1.gif"
for name in $pictures $extra; do echo "edited $name" >edited/"$name"; done
rm -rf d && cp -r edited d
strace -qq -o trace.txt "$cli" -q load old.dxg dump d/
# shellcheck disable=SC2086
only_files d $pictures || { echo "a clean dump left $(ls -A d)" >&2; exit 1; }
mapfile -t calls < <(awk '
  !started && /open(at)?\(.*\.dxg"/ { started = 1 }
  started && match($0, /^[a-z_0-9]+\(/) {
    name = substr($0, 1, RLENGTH - 1)
    if (name != "exit_group" && name != "futex" && name != "rt_sigreturn" && name != "brk") count[name]++
  }
  END { for (n in count) print n, count[n] }' trace.txt | sort)
dump_runs=0
for error in ENOSPC EIO EDQUOT; do
  for entry in "${calls[@]}"; do
    read -r call count <<<"$entry"
    before=$(awk -v c="$call" '/open(at)?\(.*\.dxg"/ { exit } index($0, c "(") == 1 { n++ } END { print n + 0 }' trace.txt)
    for ((n = 1; n <= count; n++)); do
      rm -rf d && cp -r edited d
      dump_runs=$((dump_runs + 1))
      set +e
      timeout 60 strace -qq -o /dev/null -e inject="$call:error=$error:when=$((before + n))" \
        "$cli" -q load old.dxg dump d/ >out.txt 2>err.txt
      status=$?
      set -e
      what="dump: $call #$n fails with $error"
      [ "$status" -le 1 ] || fail "$what: exit status $status: $(head -c 300 err.txt)"
      if [ "$status" -eq 0 ]; then
        for name in $pictures; do
          cmp -s d/"$name" dumped/"$name" || fail "$what: status 0 but $name is not the dump"
        done
        # shellcheck disable=SC2086
        only_files d $pictures || fail "$what: left in the folder: $(ls -A d | tr '\n' ' ')"
      else
        for name in $pictures $extra; do
          cmp -s d/"$name" edited/"$name" || fail "$what: status 1 but $name is not the edited file"
        done
        # shellcheck disable=SC2086
        only_files d $pictures $extra || fail "$what: left in the folder: $(ls -A d | tr '\n' ' ')"
      fi
    done
  done
done
echo "save faults: $dump_runs injected faults into a dump over an edited set"

# ------------------------------------------------------------ 2. SIGKILL
# Two lists of about 100 MB that differ; each run saves one over the other.
python3 - <<'EOF'
import struct, os
width, height = 4096, 2048            # 24 MB of 24-bit pixels
row = width * 3
header = struct.pack('<2sIHHI', b'BM', 54 + row * height, 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, row * height, 2835, 2835, 0, 0)
with open('big.bmp', 'wb') as f:
    f.write(header + info)
    f.write(os.urandom(row * height))
EOF
"$cli" -q load old.dxg add big.bmp add big.bmp add big.bmp add big.bmp save big0.dxg
"$cli" -q load big0.dxg select 0 rename other save big1.dxg
rm -rf k && mkdir k && cp big0.dxg k/b.dxg
named=0
start=$(date +%s%N)
"$cli" -q load big1.dxg save k/b.dxg
took=$((($(date +%s%N) - start) / 1000)) # microseconds
for ((i = 0; i < kills; i++)); do
  source=big$((i % 2)).dxg
  "$cli" -q load "$source" save k/b.dxg &
  pid=$!
  sleep "$(awk -v t="$took" -v r="$RANDOM" 'BEGIN { printf "%.6f", t * 1.1 * r / 32768 / 1e6 }')"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  cmp -s k/b.dxg big0.dxg || cmp -s k/b.dxg big1.dxg || fail "SIGKILL $i: the target is torn"
  # A kill in the instant between naming the new file and renaming it over
  # the target leaves that work file; the next save into the folder removes
  # it. Anything else left is a failure.
  for left in $(ls -A k); do
    case $left in
    b.dxg) ;;
    .b.dxg.pixmend.*.tmp) named=$((named + 1)) ;;
    *) fail "SIGKILL $i: left in the folder: $left" ;;
    esac
  done
done
"$cli" -q load big0.dxg save k/b.dxg
only_files k b.dxg || fail "after the SIGKILLs, left in the folder: $(ls -A k | tr '\n' ' ')"
echo "save faults: $kills SIGKILLs of a $((took / 1000)) ms save ($named between naming and renaming)"
# A pipe: without a reader, and with one that leaves after the first bytes.
mkfifo pipe.dxg
set +e
timeout 10 "$cli" -q load new.dxg save pipe.dxg 2>err.txt
status=$?
set -e
[ "$status" -eq 1 ] || fail "a pipe without a reader: exit status $status"
grep -q 'no program is reading from it' err.txt || fail "a pipe without a reader: $(cat err.txt)"
set +e
(head -c 10 <pipe.dxg >/dev/null) &
sleep 0.2
timeout 10 "$cli" -q load big0.dxg save pipe.dxg 2>err.txt
status=$?
set -e
wait || true
[ "$status" -eq 1 ] || fail "a pipe whose reader leaves: exit status $status"

rm -f big.bmp big0.dxg big1.dxg k/b.dxg pipe.dxg

# ------------------------------------------------------------ 3. odd places
expect_refusal() { # WHAT STATUS_FILE TARGET OLD_BYTES_FILE
  local what=$1 status=$2 target=$3 old=$4
  [ "$status" -eq 1 ] || fail "$what: exit status $status"
  cmp -s "$target" "$old" || fail "$what: the target changed"
}

if [ "$(id -u)" -eq 0 ] && mkdir m && mount -t tmpfs -o size=600k,nr_inodes=2 tmpfs m 2>/dev/null; then
  mounted=$work/m
  cp old.dxg m/b.dxg
  set +e
  "$cli" -q load new.dxg save m/b.dxg 2>err.txt
  status=$?
  set -e
  expect_refusal "a folder out of inodes" "$status" m/b.dxg old.dxg
  grep -q 'No space left on device' err.txt || fail "out of inodes: $(cat err.txt)"
  only_files m b.dxg || fail "out of inodes: left $(ls -A m)"
  umount m && mounted=
fi

# The input changed while the save waits in its first sync.
for change in "truncate -s -100 a.dxg" "dd if=/dev/zero of=a.dxg bs=1 count=50 seek=1000 conv=notrunc status=none"; do
  cp new.dxg a.dxg && cp old.dxg b.dxg
  set +e
  strace -f -qq -o /dev/null -e inject=fsync:delay_enter=700000:when=1 \
    "$cli" -q load a.dxg save b.dxg 2>err.txt &
  pid=$!
  sleep 0.3
  $change
  wait "$pid"
  status=$?
  set -e
  expect_refusal "$change during a save" "$status" b.dxg old.dxg
  grep -q 'a.dxg changed while it was being read' err.txt || fail "$change: $(cat err.txt)"
done

if ((failures)); then
  echo "save faults: $failures failures" >&2
  exit 1
fi
echo "save faults: all passed"
