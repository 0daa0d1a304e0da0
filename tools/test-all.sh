#!/usr/bin/env bash
# Sets up a fresh Debian machine and runs every test:
#   1. the app build, in Release as packagers build it, with warnings as
#      errors: unit, concurrency, integration (Secret Service), end-to-end
#      (Xvfb + session bus) and page (Chromium) tests, then the Debian package;
#   2. the core and its unit tests with clang and libc++ (the nearest thing
#      here to Apple's toolchain) under AddressSanitizer +
#      UndefinedBehaviorSanitizer;
#   3. the concurrency tests under ThreadSanitizer;
#   4. the fuzz targets of tests/fuzz: their regression inputs, then 10 s of
#      fuzzing each;
#   5. the macOS backend type-checked against GNUstep and declaration headers.
# Usage: tools/test-all.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

if [ "${1:-}" != "--no-install" ]; then
  tools/install-deps.sh all
  npm ci --no-audit --no-fund
fi

started=$SECONDS
step() { printf '\n==== [%4ds] %s\n' "$((SECONDS - started))" "$*"; }

step "every include points down the layers"
tools/check-layers.py

step "build (app and tests), Release as packagers build it, warnings are errors"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTROVE_WERROR=ON \
      -DKESTROVE_BUILD_TESTS=ON -DKESTROVE_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
cmake --build build -j"$jobs"

step "all tests of the app build"
# One more than the processors: the longest test mostly sleeps.
ctest --test-dir build --output-on-failure -j"$((jobs + 1))"

step "the Debian package: build it, unpack it, run the installed app"
(cd build && cpack >/dev/null)
tests/e2e/run-session.sh /usr/bin/python3 tests/e2e/check_package.py build/kestrove-app_*_amd64.deb

step "the Debian package to Debian's standards: lintian, desktop-file-validate, appstreamcli"
tools/check-package-standards.sh build/kestrove-app_*_amd64.deb

step "the core and its unit tests with clang and libc++, under AddressSanitizer + UndefinedBehaviorSanitizer"
tools/check-libcxx.sh

step "concurrency tests under ThreadSanitizer"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DKESTROVE_BUILD_APP=OFF -DKESTROVE_WERROR=ON \
      -DKESTROVE_SANITIZE="thread" >/dev/null
cmake --build build-tsan -j"$jobs" --target kestrove_concurrency_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L concurrency

step "fuzz targets of the core: regression inputs, then 10 s each (libFuzzer, clang)"
tools/fuzz.sh 10

step "the macOS backend, type-checked (clang -fsyntax-only, ARC, GNUstep + declaration headers)"
tools/check-macos.sh

step "done: every suite passed"
