#!/usr/bin/env bash
# Configures and builds one flavour of the tree.
#   scripts/build.sh release   -> build/          (programs, demo, benchmarks)
#   scripts/build.sh asan      -> build-asan/     (tests under AddressSanitizer and UBSan)
#   scripts/build.sh fuzz      -> build-fuzz/     (libFuzzer targets, clang)
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
jobs=$(nproc)
# Where ccache is installed (a developer's machine), builds of several
# checkouts share their compiled objects.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
case "$flavour" in
  release)
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
    cmake --build build -j "$jobs"
    ;;
  asan)
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVELL_SANITIZE=ON -DKORVELL_BENCH=OFF "${launcher[@]}" >/dev/null
    cmake --build build-asan -j "$jobs"
    ;;
  fuzz)
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKORVELL_FUZZ=ON -DKORVELL_TESTS=OFF -DKORVELL_BENCH=OFF "${launcher[@]}" >/dev/null
    cmake --build build-fuzz -j "$jobs" --target fuzzers
    ;;
  *)
    echo "usage: $0 release|asan|fuzz" >&2
    exit 2
    ;;
esac
