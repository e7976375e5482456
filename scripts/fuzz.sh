#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/, writes their seeds,
# runs each target for SECONDS (default 60) over the committed corpus
# fuzz/corpus/<target>/ and prints each target's executions and coverage. New
# inputs go to build-fuzz/work/<target>/ only, so a run leaves the work tree as
# it found it; --merge then merges what found new coverage into the committed
# corpus (minimised), on purpose. Exits non-zero on any finding; the input
# that caused it is left in build-fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [--merge] [SECONDS] [TARGET]...
set -euo pipefail
cd "$(dirname "$0")/.."

merge=0
if [ "${1:-}" = --merge ]; then
  merge=1
  shift
fi
seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(dxg bmp dib rle props png pack palette)

command -v clang++ >/dev/null || scripts/setup.sh
launcher=()
command -v ccache >/dev/null && launcher=("-DCMAKE_CXX_COMPILER_LAUNCHER=cmake;-E;env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;ccache")
. scripts/build_tools.sh
use_ninja_for build-fuzz
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)"

rm -rf build-fuzz/seeds build-fuzz/work build-fuzz/findings
ASAN_OPTIONS=detect_leaks=1 build-fuzz/make_seeds build-fuzz/seeds
cat fuzz/dxg.dict fuzz/bmp.dict >build-fuzz/dxg_bmp.dict

dictionary() {
  case $1 in
  dxg) echo build-fuzz/dxg_bmp.dict ;;
  props) echo fuzz/dxg.dict ;;
  pack) echo fuzz/pack.dict ;;
  png) echo fuzz/png.dict ;;
  palette) echo fuzz/palette.dict ;;
  *) echo fuzz/bmp.dict ;;
  esac
}

# Inputs are kept small: every seed fits, and so does the largest picture
# anything needs to reach a code path.
max_len=16384
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=()
for target in "${targets[@]}"; do
  corpus=fuzz/corpus/$target
  work=build-fuzz/work/$target
  findings=build-fuzz/findings/$target
  mkdir -p "$corpus" "$work" "$findings"
  log=build-fuzz/$target.log
  echo "== fuzz_$target: ${seconds}s"
  set +e
  build-fuzz/fuzz_"$target" "$work" "$corpus" build-fuzz/seeds/"$target" \
    -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=$max_len \
    -dict="$(dictionary "$target")" -print_final_stats=1 -artifact_prefix="$findings/" \
    >"$log" 2>&1
  rc=$?
  set -e
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  if ((rc != 0)); then
    status=1
    echo "fuzz_$target: FINDING (exit $rc), input in $findings/, log in $log"
    grep -m3 -E 'ERROR|runtime error|fuzz check failed' "$log" || true
  fi
  # The corpus keeps a minimal set of inputs that reach code (edges, not hit
  # counts) the seeds do not: the seeds are made afresh every time.
  if ((!merge)); then
    summary+=("fuzz_$target: ${executions:-0} executions, ${coverage:-no coverage}, $(ls "$work" | wc -l) new inputs in $work")
    continue
  fi
  merged=build-fuzz/work/$target.merged
  rm -rf "$merged"
  cp -r build-fuzz/seeds/"$target" "$merged"
  if build-fuzz/fuzz_"$target" -merge=1 -use_counters=0 -rss_limit_mb=2048 -timeout=10 \
    -max_len=$max_len "$merged" "$corpus" "$work" >"$log.merge" 2>&1; then
    (cd build-fuzz/seeds/"$target" && ls) | (cd "$merged" && xargs rm -f)
    rm -rf "$corpus"
    mv "$merged" "$corpus"
  else
    echo "fuzz_$target: merge failed, corpus kept (log in $log.merge)"
    status=1
  fi
  summary+=("fuzz_$target: ${executions:-0} executions, ${coverage:-no coverage}, corpus $(ls "$corpus" | wc -l) files $(cat "$corpus"/* 2>/dev/null | wc -c) bytes")
done
echo "== fuzzing summary (${seconds}s a target)"
printf '%s\n' "${summary[@]}"
exit $status
