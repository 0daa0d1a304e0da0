#!/usr/bin/env bash
# Installs every Debian package the app, its tests and its benchmarks need.
# Safe to run again; needs root (or sudo).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600 -y -q)

packages=(
  # build
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libsecret-1-dev nlohmann-json3-dev libgtest-dev libgmock-dev
  # headless desktop for running and testing
  xvfb xauth dbus libgl1-mesa-dri at-spi2-core
  gnome-keyring libsecret-tools
  python3 python3-gi python3-pyatspi python3-xlib gir1.2-atspi-2.0 gir1.2-glib-2.0 gir1.2-gtk-3.0
  imagemagick x11-apps
  # the setup window on Wayland: headless compositors (sway also needs
  # wayland-scanner and the xdg-activation protocol, for the test's token helper)
  weston sway libwayland-dev wayland-protocols
  # the package: building it, and checking it against Debian's standards
  dpkg-dev lintian desktop-file-utils appstream
  # page tests (Node itself is added below when the machine has none)
  chromium
  # fuzzing
  clang libclang-rt-14-dev
  # the core with libc++, and the macOS backend's type-check
  libc++-dev libc++abi-dev libgnustep-gui-dev libblocksruntime-dev
  # real status-bar hosts, and a headless Wayland compositor, for the end-to-end tests
  xfce4-panel lxqt-panel openbox trayer xdotool weston
  # benchmarks (a minimal AppIndicator tray and another tray app to compare with)
  libayatana-appindicator3-dev syncthingtray
)

$SUDO "${APT[@]}" update
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi
$SUDO "${APT[@]}" install --no-install-recommends "${packages[@]}"
