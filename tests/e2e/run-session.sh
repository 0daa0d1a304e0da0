#!/bin/sh
# Runs a command inside a private desktop session: a fresh HOME and XDG
# folders, an X server (Xvfb), its own session bus, and an unlocked
# gnome-keyring. Everything is removed afterwards.
#
#   tests/e2e/run-session.sh COMMAND [ARG...]
#
# KESTROVE_SESSION_KEYRING=0 leaves the secret service out.
set -eu

root=$(mktemp -d "${TMPDIR:-/tmp}/kestrove-session-XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/state" "$root/run"
chmod 700 "$root/run"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_CACHE_HOME="$root/cache" XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/run" \
       KESTROVE_SESSION_ROOT="$root"
# Never let GLib start a bus of its own outside the one made here.
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
export NO_AT_BRIDGE="${NO_AT_BRIDGE:-0}" GDK_BACKEND=x11

inner='
if [ "${KESTROVE_SESSION_KEYRING:-1}" = 1 ]; then
  printf %s "kestrove-test" | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null 2>&1
fi
exec "$@"'

# xvfb-run -a takes the first display number without a lock file, which two
# sessions started at the same moment can both take: the later X server
# fails, and its session's programs reach the other one, which refuses them
# ("Authorization required"). Each session starts its search at a number of
# its own (from its process id), so sessions started together do not meet.
first_display=$(( 100 + $$ % 30000 ))

set +e
xvfb-run -a -n "$first_display" -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- sh -c "$inner" sh "$@"
status=$?
exit $status
