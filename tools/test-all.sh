#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test:
#   1. the app build: unit, concurrency, integration (Secret Service),
#      end-to-end (Xvfb + session bus) and page (Chromium) tests;
#   2. a Release build with warnings as errors;
#   3. the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   4. the concurrency tests under ThreadSanitizer;
#   5. the fuzz targets of tests/fuzz, briefly;
#   6. the core and its unit tests with clang and libc++, and the macOS
#      backend type-checked against GNUstep and declaration headers.
# Usage: tools/test-all.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ "${1:-}" != "--no-install" ]; then
  tools/install-deps.sh
  npm ci --no-audit --no-fund
fi

step() { printf '\n==== %s\n' "$*"; }

step "build (app and tests)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTROVE_WERROR=ON >/dev/null
cmake --build build -j"$jobs"

step "all tests of the app build"
ctest --test-dir build --output-on-failure -j"$jobs"

step "the Debian package: build it, unpack it, run the installed app"
(cd build && cpack >/dev/null)
tests/e2e/run-session.sh /usr/bin/python3 tests/e2e/check_package.py build/kestrove-app_*_amd64.deb

step "the Debian package to Debian's standards: lintian, desktop-file-validate, appstreamcli"
tools/check-package-standards.sh build/kestrove-app_*_amd64.deb

step "Release build, as packagers build it (warnings are errors here too)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DKESTROVE_WERROR=ON -DKESTROVE_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j"$jobs"

step "unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DKESTROVE_BUILD_APP=OFF -DKESTROVE_WERROR=ON \
      -DKESTROVE_SANITIZE="address;undefined" >/dev/null
cmake --build build-asan -j"$jobs" --target kestrove_unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -L unit

step "concurrency tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKESTROVE_BUILD_APP=OFF -DKESTROVE_WERROR=ON \
      -DKESTROVE_SANITIZE="thread" >/dev/null
cmake --build build-tsan -j"$jobs" --target kestrove_concurrency_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L concurrency

step "fuzz targets of the core, 20 s each (libFuzzer, clang)"
tools/fuzz.sh 20

step "the core and its unit tests with clang and libc++ (the nearest thing here to Apple's toolchain)"
tools/check-libcxx.sh

step "the macOS backend, type-checked (clang -fsyntax-only, ARC, GNUstep + declaration headers)"
tools/check-macos.sh

step "done: every suite passed"
