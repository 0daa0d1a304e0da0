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
# Usage: tools/test-all.sh [--no-install] [--app-only] [--jobs N]
#   --no-install  the packages are there already
#   --app-only    only the app build, its unit, integration and end-to-end
#                 tests and the package (1. without the page tests): the
#                 lane of .ci/run on another Debian release
#   --jobs N      build and test N at a time (default: one per processor)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
install=true
app_only=false
while [ $# -gt 0 ]; do
  case $1 in
    --no-install) install=false; shift ;;
    --app-only) app_only=true; shift ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "test-all.sh: unknown option '$1' (--no-install, --app-only, --jobs N)" >&2; exit 2 ;;
  esac
done

if $install; then
  tools/install-deps.sh all
  npm ci --no-audit --no-fund
fi

started=$SECONDS
step() { printf '\n==== [%4ds] %s\n' "$((SECONDS - started))" "$*"; }
step "$( (. /etc/os-release && echo "$PRETTY_NAME") 2>/dev/null), $(nproc) processors, $jobs at a time"

step "every include points down the layers"
tools/check-layers.py

step "build (app and tests), Release as packagers build it, warnings are errors"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKESTROVE_WERROR=ON \
      -DKESTROVE_BUILD_TESTS=ON -DKESTROVE_BUILD_BENCH=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
cmake --build build -j"$jobs"

if $app_only; then
  step "unit, integration and end-to-end tests of the app build"
  ctest --test-dir build --output-on-failure -j"$((jobs + 1))" -L '^(unit|integration|e2e)$'
else
  step "all tests of the app build"
  # One more than the processors: the longest test mostly sleeps.
  ctest --test-dir build --output-on-failure -j"$((jobs + 1))"
fi

step "the Debian package: build it, unpack it, run the installed app"
(cd build && cpack >/dev/null)
tests/e2e/run-session.sh /usr/bin/python3 tests/e2e/check_package.py build/kestrove-app_*_amd64.deb

step "the Debian package to Debian's standards: lintian, desktop-file-validate, appstreamcli"
tools/check-package-standards.sh build/kestrove-app_*_amd64.deb

if $app_only; then
  step "done: every suite of the app build passed"
  exit 0
fi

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
