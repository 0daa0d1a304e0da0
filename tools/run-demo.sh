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
# Without optimisation ("None": no flags of a build type) and as a unity
# build (sources compiled in batches, so the GTK, WebKit and JSON headers are
# read a few times rather than once per file): about a third of the time of a
# Release build, and the app runs the same. Should a unity batch ever not
# compile, the usual build follows.
jobs=$(nproc 2>/dev/null || echo 2)
configure() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=None -DKESTROVE_BUILD_TESTS=OFF -DKESTROVE_BUILD_BENCH=OFF "$@" >/dev/null
}
configure -DCMAKE_UNITY_BUILD=ON
echo "Building Kestrove (about half a minute on two cores)..."
if ! cmake --build build -j"$jobs" --target kestrove kestrove-demo-collector >build/unity-build.log 2>&1; then
  echo "The unity build failed (build/unity-build.log); building file by file."
  configure -DCMAKE_UNITY_BUILD=OFF
  cmake --build build -j"$jobs" --target kestrove kestrove-demo-collector
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  echo "Starting Kestrove; quit it from its tray menu."
  exec build/bin/kestrove
fi

echo "No display here: running Kestrove in a private X server and session bus."
KESTROVE_APP="$(pwd)/build/bin/kestrove" KESTROVE_DEMO_COLLECTOR="$(pwd)/build/bin/kestrove-collector" \
KESTROVE_DEMO_OUT="$(pwd)/build/demo-screenshot.png" \
  tests/e2e/run-session.sh /usr/bin/python3 tools/show-headless.py
