#!/usr/bin/env bash
# Installs the Debian packages one purpose needs; the one list of them all.
# Safe to run again; needs root (or sudo).
#
# Usage: tools/install-deps.sh [GROUP...]     (default: all)
#   build   compile the app and the demo collector, and run the app
#   demo    build, plus what tools/run-demo.sh needs without a display
#           (X server, session bus, keyring, the D-Bus reader, a screenshot)
#   fuzz    the libFuzzer build of tools/fuzz.sh (clang and its runtime)
#   tests   demo and fuzz, plus everything tools/test-all.sh runs: unit and
#           end-to-end tests, real tray hosts, Wayland compositors, the page
#           in Chromium, the package checks, libc++ and the macOS type-check
#   bench   what bench/run.sh needs: the tests' session, AT-SPI and Chromium
#           (tests without fuzz), plus a minimal AppIndicator tray and another
#           tray app to compare with
#   all     tests and bench: what tools/test-all.sh installs
#   ci      what .ci/run needs besides: debootstrap, for its Debian 13 root
#   --list  print the packages of the groups given instead of installing them
set -euo pipefail

# The few names that differ by Debian release, for the release this runs on
# (Debian 12 "bookworm" and 13 "trixie" are tested; a later one gets 13's).
release=$( (. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}") || true)
case $release in
  bookworm)
    clang_runtime=libclang-rt-14-dev # the fuzzing runtime of the default clang
    qt_svg=libqt5svg5                # lxqt-panel 1.2 (Qt 5) draws SVG icons with it
    ;;
  *)
    clang_runtime=libclang-rt-19-dev
    qt_svg=qt6-svg-plugins           # lxqt-panel 2 (Qt 6)
    ;;
esac

build=(
  build-essential cmake pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev
  libsecret-1-dev nlohmann-json3-dev
  # the web engine needs Mesa's driver to draw (only a Recommends of it)
  libgl1-mesa-dri
)
demo_only=(
  # a private X server and session bus, an unlocked keyring
  xvfb xauth dbus gnome-keyring
  # the menu read over D-Bus, and the screenshot
  python3 python3-gi gir1.2-glib-2.0 imagemagick
)
fuzz=(
  cmake make nlohmann-json3-dev clang "$clang_runtime"
)
tests_only=(
  libgtest-dev libgmock-dev
  # headless desktop: accessibility (AT-SPI), secrets by hand, X11 helpers
  at-spi2-core libsecret-tools
  python3-pyatspi python3-xlib gir1.2-atspi-2.0 gir1.2-gtk-3.0 x11-apps
  # the setup window on Wayland: headless compositors (sway also needs
  # wayland-scanner and the xdg-activation protocol, for the test's token helper)
  weston sway libwayland-dev wayland-protocols
  # the package: building it, and checking it against Debian's standards
  dpkg-dev lintian desktop-file-utils appstream
  # page tests (Node itself is added below when the machine has none)
  chromium
  # the core with libc++, and the macOS backend's type-check
  libc++-dev libc++abi-dev libgnustep-gui-dev libblocksruntime-dev
  # real status-bar hosts for the end-to-end tests, and what they draw an SVG
  # icon with (each only a Recommends: without it a host draws no icon)
  xfce4-panel librsvg2-common lxqt-panel "$qt_svg" openbox trayer xdotool
  # waybar on sway, its screen read with grim
  waybar grim
)
ci=(
  # a fresh root of another Debian release, and its own network namespace
  debootstrap iproute2 util-linux git
)
bench=(
  # a minimal AppIndicator tray, and another tray app to compare with
  libayatana-appindicator3-dev syncthingtray
)

list=false
groups=()
for argument in "$@"; do
  case $argument in
    --list) list=true ;;
    build | demo | fuzz | tests | bench | all | ci) groups+=("$argument") ;;
    *) echo "install-deps.sh: unknown group '$argument' (build, demo, fuzz, tests, bench, all, ci)" >&2; exit 2 ;;
  esac
done
[ ${#groups[@]} -gt 0 ] || groups=(all)

packages=()
node=false
for group in "${groups[@]}"; do
  case $group in
    build) packages+=("${build[@]}") ;;
    demo) packages+=("${build[@]}" "${demo_only[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    tests) packages+=("${build[@]}" "${demo_only[@]}" "${fuzz[@]}" "${tests_only[@]}"); node=true ;;
    all) packages+=("${build[@]}" "${demo_only[@]}" "${fuzz[@]}" "${tests_only[@]}" "${bench[@]}"); node=true ;;
    bench) packages+=("${build[@]}" "${demo_only[@]}" "${tests_only[@]}" "${bench[@]}"); node=true ;;
    ci) packages+=("${ci[@]}") ;;
  esac
done
if $node && { ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; }; then
  packages+=(nodejs npm)
fi
mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)

if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
APT=(apt-get -o DPkg::Lock::Timeout=600 -y -q)
$SUDO "${APT[@]}" update
$SUDO "${APT[@]}" install --no-install-recommends "${packages[@]}"
