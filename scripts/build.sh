#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh release   -> build/          (programs, demo, benchmarks)
#   scripts/build.sh asan      -> build-asan/     (tests under AddressSanitizer and UBSan)
#   scripts/build.sh fuzz      -> build-fuzz/     (libFuzzer targets, clang)
#   scripts/build.sh programs  -> build-programs/ (the programs alone, Release, as a packager builds)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=$(nproc)
# Warnings are errors here, so that none piles up unseen (a CMake build
# outside these scripts only shows them). Where ccache is installed (a
# developer's machine), builds of several checkouts share their compiled
# objects.
options=(-DKORVELL_WERROR=ON)
if command -v ccache >/dev/null 2>&1; then
  options+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
case "$flavour" in
  release)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
    cmake --build build -j "$jobs"
    ;;
  asan)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVELL_SANITIZE=ON -DKORVELL_BENCH=OFF "${options[@]}" >/dev/null
    cmake --build build-asan -j "$jobs"
    ;;
  fuzz)
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVELL_FUZZ=ON -DKORVELL_TESTS=OFF -DKORVELL_BENCH=OFF "${options[@]}" >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzzers
    ;;
  programs)
    cmake -S . -B build-programs -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELL_TESTS=OFF -DKORVELL_BENCH=OFF \
      "${options[@]}" >/dev/null
    cmake --build build-programs -j "$jobs"
    ;;
  *)
    echo "usage: $0 release|asan|fuzz|programs" >&2
    exit 2
    ;;
esac
