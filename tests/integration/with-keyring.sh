#!/bin/sh
# Runs a command on a private session bus, with a temporary home and XDG
# folders so nothing touches the user's own keyring.
#
#   with-keyring.sh COMMAND [ARG...]
#       a freshly unlocked gnome-keyring (secrets component) on the bus;
#       KESTROVE_TEST_BUS=keyring.
#   with-keyring.sh --no-secret-service COMMAND [ARG...]
#       a bus that has no secret service and no service files to start one;
#       KESTROVE_TEST_BUS=empty.
set -eu

mode=keyring
if [ "${1:-}" = "--no-secret-service" ]; then
  mode=empty
  shift
fi
here=$(cd "$(dirname "$0")" && pwd)

root=$(mktemp -d "${TMPDIR:-/tmp}/kestrove-keyring.XXXXXX")
trap 'rm -rf "$root"' EXIT INT TERM
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/run"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export KESTROVE_TEST_BUS="$mode"

status=0
if [ "$mode" = empty ]; then
  dbus-run-session --config-file="$here/no-services-session.conf" -- "$@" || status=$?
else
  PW=kestrove-test-keyring
  export PW
  dbus-run-session -- sh -c \
    'printf %s "$PW" | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null; exec "$@"' \
    sh "$@" || status=$?
fi
exit "$status"
