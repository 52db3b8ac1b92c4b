#!/usr/bin/env bash
# Builds the fuzz targets with clang (build-fuzz/), makes their seeds and runs each target over its seeds, the kept
# regression inputs and then fresh inputs for a while. Any finding (crash, sanitizer report, a single allocation over
# the memory limit, a hang) fails the run; the input is left in <build>/fuzz-findings/<target>/.
#
#   tools/fuzz.sh [seconds per target] [targets at once] [name patterns...]
#
# ./test.sh runs every target for 20 s; a release runs them for hours, e.g. tools/fuzz.sh 7200 3.
# Keep each minimised finding in tests/fuzz/regressions/<target>/ once it is fixed. Targets named in
# tests/fuzz/pending (known findings not fixed yet) run only when named by a pattern.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
jobs=${2:-$(nproc)}
shift $(( $# < 2 ? $# : 2 ))
patterns=("$@")
build=${VELK_FUZZ_BUILD_DIR:-build-fuzz}
root=$PWD

# -O1 with line tables, as fuzzers are usually built: stack traces as before, a sixth less build time than -O2 -g
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
  -DVELK_TESTS=OFF -DVELK_FUZZ=ON >/dev/null
ninja -C "$build" fuzz >"$build/fuzz-build.log" 2>&1 || { cat "$build/fuzz-build.log"; exit 1; }
bin=$build/tests/fuzz

seeds=$build/fuzz-seeds
# findings of earlier runs stay until removed by hand
rm -rf "$seeds" "$build/fuzz-work" "$build/fuzz-logs"
mkdir -p "$seeds" "$build/fuzz-work" "$build/fuzz-findings" "$build/fuzz-logs"
"$bin/fuzz_seeds" "$seeds" "$root" >/dev/null
/usr/bin/python3 tests/fuzz/seeds.py "$seeds"

targets=()
for exe in "$bin"/fuzz_*; do
  name=$(basename "$exe")
  [ "$name" = fuzz_seeds ] && continue
  if [ ${#patterns[@]} -gt 0 ]; then
    match=0
    for p in "${patterns[@]}"; do [[ $name == *$p* ]] && match=1; done
    [ $match -eq 1 ] || continue
  elif grep -qx "$name" tests/fuzz/pending 2>/dev/null; then
    echo "$name: pending (tests/fuzz/pending)"
    continue
  fi
  targets+=("$name")
done

# one allocation over 512 MB is a finding, caught before it is made
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0:max_allocation_size_mb=512}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1
  local work=$build/fuzz-work/$name findings=$build/fuzz-findings/$name log=$build/fuzz-logs/$name.log
  mkdir -p "$work" "$findings" "$seeds/$name"
  local corpora=("$work" "$seeds/$name")
  [ -d "tests/fuzz/regressions/$name" ] && corpora+=("tests/fuzz/regressions/$name")
  # an input counts as a hang at 5 times the slowest kept one (a macro expansion up to the preprocessor's limit: about
  # 20 s under ASan on 2 busy cores)
  local options=(-max_total_time="$seconds" -malloc_limit_mb=512 -rss_limit_mb=2048 -timeout=100
    -artifact_prefix="$findings/" -print_final_stats=1)
  # brief runs take the same random path each time, so that a run that passed passes again
  if [ -n "${VELK_FUZZ_SEED:-}" ]; then options+=(-seed="$VELK_FUZZ_SEED")
  elif [ "$seconds" -le 60 ]; then options+=(-seed=1); fi
  case $name in
    fuzz_compiler|fuzz_preprocessor) options+=(-dict=tests/fuzz/glsl.dict) ;;
  esac
  local status=0
  "$bin/$name" "${options[@]}" "${corpora[@]}" >"$log" 2>&1 || status=$?
  echo "$status" >"$build/fuzz-logs/$name.status"
}

for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run_target "$name" 2>/dev/null &
done
wait

# one line for every target, whatever became of it; a failed one names its input and the start of its report
failed=0
for name in "${targets[@]}"; do
  log=$build/fuzz-logs/$name.log
  status=$(cat "$build/fuzz-logs/$name.status" 2>/dev/null || true)
  [[ $status =~ ^[0-9]+$ ]] || status="none"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null | tail -n 1 || true)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" 2>/dev/null | tail -n 1 || true)
  if [ "$status" = 0 ]; then
    printf '%-22s ok      %10s runs  %s\n' "$name" "${execs:-?}" "${cov:-}"
    continue
  fi
  failed=1
  kind=FINDING
  grep -q 'ERROR: libFuzzer: timeout' "$log" 2>/dev/null && kind=TIMEOUT
  printf '%-22s %s (exit %s), log %s\n' "$name" "$kind" "$status" "$log"
  input=$(sed -n 's/.*Test unit written to //p' "$log" 2>/dev/null | tail -n 1 || true)
  # a kept or seed input that fails is named by the line that started it
  [ -n "$input" ] || input=$(sed -n 's/^Running: //p' "$log" 2>/dev/null | tail -n 1 || true)
  echo "    input: ${input:-unknown}"
  report=$(grep -n -m 1 -E '==[0-9]+== ?ERROR|runtime error|deadly signal|out-of-memory|AddressSanitizer|LeakSanitizer' "$log" 2>/dev/null | cut -d: -f1 || true)
  if [ -n "$report" ]; then
    sed -n "${report},$((report + 5))p" "$log" | sed 's/^/    /'
  elif [ -f "$log" ]; then
    tail -n 6 "$log" | sed 's/^/    /'
  else
    echo "    no log"
  fi
done
exit $failed
