#!/usr/bin/env bash
# The test command: installs what is missing, builds the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, builds the programs alone
# in Release as a packager does (some warnings show only when optimised),
# runs the tests with CTest, then builds the libFuzzer targets with clang and
# runs each for FUZZ_SECONDS (30), as many side by side as there are cores.
# Any failing build, test, sanitizer report or fuzzer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

bash scripts/build.sh asan
bash scripts/build.sh programs
# A test's whole time is bounded as its waits are: widened by the wait scale.
timeout=$(awk -v s="${KORVELL_TEST_WAIT_SCALE:-1}" 'BEGIN { if (!(s + 0 >= 1)) s = 1; printf "%d", 600 * s }')
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout "$timeout"

bash scripts/build.sh fuzz
seconds=${FUZZ_SECONDS:-30}
jobs=$(nproc)
shopt -s nullglob
# The fuzzers run side by side, one per core, each for its own time on its own
# corpus and seeds, into its own log; its exit status goes to a file beside it.
run_fuzzer() {
  local fuzzer=$1 name corpus rc=0
  name=$(basename "$fuzzer")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  local seeds=()
  [ -d "fuzz-seeds/$name" ] && seeds=("fuzz-seeds/$name")
  "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="build-fuzz/$name-" \
    "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1 || rc=$?
  echo "$rc" >"build-fuzz/$name.rc"
}
fuzzers=(build-fuzz/fuzz/fuzz_*)
rm -f build-fuzz/fuzz_*.rc
running=0
for fuzzer in "${fuzzers[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  echo "== $(basename "$fuzzer"): ${seconds}s"
  run_fuzzer "$fuzzer" &
  running=$((running + 1))
done
wait
found=0
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  if [ "$(cat "build-fuzz/$name.rc" 2>/dev/null)" != 0 ]; then
    tail -60 "build-fuzz/$name.log"
    echo "fuzzer $name found a fault"
    found=1
  fi
done
[ "$found" = 0 ] || exit 1
echo "fuzzers: no findings"
