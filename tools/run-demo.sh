#!/usr/bin/env bash
# Sets up a fresh Debian machine (only the packages of
# `tools/install-deps.sh demo`), builds Kestrove and starts it with the demo
# collector (shipped beside the app, so it is found without settings).
#
# With a display the app simply runs: use its tray icon. Without one (a
# server, CI, ssh) it runs inside a private X server and session bus, prints
# the tray menu as the desktop sees it over D-Bus, saves a screenshot of the
# screen (the setup window opens on a computer that is not paired yet) to
# build/demo-screenshot.png, and quits.
# Usage: tools/run-demo.sh [--no-install]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-install" ]; then
  tools/install-deps.sh demo
fi
# The app alone: the tests and benchmarks need packages the demo does not
# install (tools/test-all.sh turns them back on in the same build folder).
# Without optimisation ("None": no flags of a build type): the demo builds in
# little more than half the time of a Release build, and runs the same.
cmake -S . -B build -DCMAKE_BUILD_TYPE=None -DKESTROVE_BUILD_TESTS=OFF -DKESTROVE_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target kestrove kestrove-demo-collector

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "Starting Kestrove; quit it from its tray menu."
  exec build/bin/kestrove
fi

echo "No display here: running Kestrove in a private X server and session bus."
KESTROVE_APP="$(pwd)/build/bin/kestrove" KESTROVE_DEMO_COLLECTOR="$(pwd)/build/bin/kestrove-collector" \
KESTROVE_DEMO_OUT="$(pwd)/build/demo-screenshot.png" \
  tests/e2e/run-session.sh /usr/bin/python3 tools/show-headless.py
