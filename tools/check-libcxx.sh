#!/usr/bin/env bash
# Builds the portable core, the demo collector and the unit tests with clang
# and libc++ (the nearest thing here to Apple's toolchain), with warnings as
# errors and AddressSanitizer + UndefinedBehaviorSanitizer on, and runs the
# unit tests. GoogleTest is built from Debian's sources with the same library,
# since the packaged one is built for libstdc++.
# Usage: tools/check-libcxx.sh [build-folder]   (default: build-libcxx)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-libcxx}
jobs=$(nproc 2>/dev/null || echo 2)
export CC=clang CXX=clang++
flags="-stdlib=libc++"

if [ ! -f "$out/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$out/gtest-build" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_INSTALL_PREFIX="$PWD/$out/gtest" >/dev/null
  cmake --build "$out/gtest-build" -j"$jobs" >/dev/null
  cmake --install "$out/gtest-build" >/dev/null
fi

cmake -S . -B "$out/core" -DCMAKE_BUILD_TYPE=Debug -DKESTROVE_WERROR=ON -DKESTROVE_SANITIZE="address;undefined" \
      -DKESTROVE_BUILD_APP=OFF -DKESTROVE_BUILD_BENCH=OFF \
      -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" \
      -DGTest_DIR="$PWD/$out/gtest/lib/cmake/GTest" >/dev/null
cmake --build "$out/core" -j"$jobs" --target kestrove_core kestrove-demo-collector kestrove_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$out/core" --output-on-failure -j"$jobs" -L unit
