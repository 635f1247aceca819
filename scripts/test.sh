#!/usr/bin/env bash
# The test command: installs what is missing, builds the tests with
# AddressSanitizer and UndefinedBehaviorSanitizer, runs them with CTest, then
# builds the libFuzzer targets with clang and runs each for FUZZ_SECONDS (30).
# Any failing test, sanitizer report or fuzzer finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

bash scripts/build.sh asan
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" --timeout 600

bash scripts/build.sh fuzz
seconds=${FUZZ_SECONDS:-30}
shopt -s nullglob
for fuzzer in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$fuzzer")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz-seeds/$name" ] && seeds=("fuzz-seeds/$name")
  echo "== $name: ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -print_final_stats=0 -artifact_prefix="build-fuzz/$name-" \
       "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1; then
    tail -60 "build-fuzz/$name.log"
    echo "fuzzer $name found a fault"
    exit 1
  fi
done
echo "fuzzers: no findings"
