#!/usr/bin/env bash
# Runs a command as root in a fresh Debian root of another release, made
# here with debootstrap from the Debian registry this machine's own apt
# sources name, with a clean clone of this repository's current commit at
# /src/kestrove inside it. Every mount made here is undone when the command
# ends, whether it passed or failed (or was interrupted).
#
#   tools/debian-root.sh [--keep] [--offline] [--same-clone] RELEASE ROOT [COMMAND [ARG...]]
#
# RELEASE  a Debian suite (trixie, bookworm, ...)
# ROOT     the folder of the root: made when missing (it must then not exist
#          or be empty), reused otherwise (the clone is made afresh)
# COMMAND  run in /src/kestrove inside the root (default: an interactive shell)
#   --keep     leave the root in place afterwards (default: remove it)
#   --offline  run the command in a network namespace of its own, with only
#              a loopback device: its X servers, buses and ports cannot meet
#              the machine's (tests run on both at once), and it reaches no
#              registry (install packages in an earlier, online run)
#   --same-clone  keep the root's clone as an earlier run left it, with its
#              build (by hand: running one test again)
#
# KESTROVE_DEBOOTSTRAP_TARBALL names a tarball of debootstrap --make-tarball
# to make the root from instead of downloading its packages again.
# Needs root, debootstrap, git, and util-linux's unshare for --offline.
set -euo pipefail

keep=false
offline=false
clone=true
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=true; shift ;;
    --offline) offline=true; shift ;;
    --same-clone) clone=false; shift ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  sed -n '2,/^set -euo/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' >&2
  exit 2
fi
release=$1 target=$2
shift 2
[ "$(id -u)" -eq 0 ] || { echo "debian-root.sh: needs root" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "debian-root.sh: needs debootstrap (apt-get install debootstrap)" >&2; exit 2; }
repo=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
mkdir -p "$target"
target=$(cd "$target" && pwd)
case $target in /) echo "debian-root.sh: refuses / as the root" >&2; exit 2 ;; esac

# The machine's Debian registry: the first URI of its own sources for the
# main archive and for security updates.
source_uri() { # PATTERN: the first URI whose path ends in PATTERN
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
    sed -n -e 's/^URIs:[[:space:]]*//p' -e 's/^deb[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]*\)\{0,1\}//p' |
    tr ' \t' '\n\n' | grep -E "^https?://[^ ]*/$1/?\$" | head -n 1 | sed 's:/*$::' || true
}
mirror=$(source_uri debian)
security=$(source_uri debian-security)
mirror=${mirror:-http://deb.debian.org/debian}
security=${security:-${mirror%/debian}/debian-security}

mounted=()
undo() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[$i]}" 2>/dev/null || umount -l "${mounted[$i]}" || true
  done
  mounted=()
  # And whatever else is mounted in the root: debootstrap mounts /proc and
  # /sys there while it runs, and one interrupted may leave them.
  local where
  for where in $(awk -v root="$target/" 'index($2, root) == 1 { print $2 }' /proc/mounts | sort -r); do
    umount "$where" 2>/dev/null || umount -l "$where" || true
  done
  if grep -q " $target/" /proc/mounts; then
    echo "debian-root.sh: still mounted in $target, leaving it in place:" >&2
    grep " $target/" /proc/mounts >&2
    return
  fi
  if ! $keep; then rm -rf --one-file-system "$target" "$target.debootstrap.log"; fi
}
trap undo EXIT
trap 'exit 130' INT TERM HUP

if [ ! -x "$target/usr/bin/apt-get" ]; then
  if [ -n "$(ls -A "$target")" ]; then
    echo "debian-root.sh: $target is neither empty nor a Debian root" >&2
    keep=true
    exit 2
  fi
  started=$SECONDS
  from=()
  if [ -n "${KESTROVE_DEBOOTSTRAP_TARBALL:-}" ] && [ -f "$KESTROVE_DEBOOTSTRAP_TARBALL" ]; then
    from=(--unpack-tarball="$KESTROVE_DEBOOTSTRAP_TARBALL")
  fi
  debootstrap --variant=minbase "${from[@]}" "$release" "$target" "$mirror" >"$target.debootstrap.log" 2>&1 || {
    tail -n 30 "$target.debootstrap.log" >&2
    echo "debian-root.sh: debootstrap $release failed (log above)" >&2
    exit 1
  }
  rm -f "$target.debootstrap.log"
  cat >"$target/etc/apt/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: $mirror
Suites: $release $release-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: $security
Suites: $release-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  rm -f "$target/etc/apt/sources.list"
  echo "debian-root.sh: made a Debian $release root in $((SECONDS - started)) s from $mirror" >&2
fi

# A clean clone of the commit under test (git, not the work tree's files).
if $clone || [ ! -d "$target/src/kestrove" ]; then
  rm -rf --one-file-system "$target/src/kestrove"
  mkdir -p "$target/src"
  git clone --quiet --no-checkout "$repo" "$target/src/kestrove"
  git -C "$target/src/kestrove" -c advice.detachedHead=false checkout --quiet "$commit"
fi

# Name resolution and, for HTTPS registries, the certificates the machine
# trusts (npm reads the file NODE_EXTRA_CA_CERTS names).
cp /etc/resolv.conf "$target/etc/resolv.conf" 2>/dev/null || true
[ -s "$target/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' >"$target/etc/hosts"
pass=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8
      DEBIAN_FRONTEND=noninteractive)
[ -z "${CI:-}" ] || pass+=("CI=$CI")
if [ -n "${NODE_EXTRA_CA_CERTS:-}" ] && [ -f "$NODE_EXTRA_CA_CERTS" ]; then
  mkdir -p "$target$(dirname "$NODE_EXTRA_CA_CERTS")"
  cp "$NODE_EXTRA_CA_CERTS" "$target$NODE_EXTRA_CA_CERTS.machine"
  # The root's own ca-certificates may replace the file: keep the machine's
  # under another name and point at that.
  pass+=("NODE_EXTRA_CA_CERTS=$NODE_EXTRA_CA_CERTS.machine")
fi
for variable in http_proxy https_proxy no_proxy; do
  [ -z "${!variable:-}" ] || pass+=("$variable=${!variable}")
done

bind() { # SOURCE TARGET [OPTIONS...]
  local source=$1 where=$target$2
  shift 2
  mkdir -p "$where"
  mount "$@" "$source" "$where"
  mounted+=("$where")
}
bind proc /proc -t proc
bind sysfs /sys -t sysfs
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
bind tmpfs /dev/shm -t tmpfs -o mode=1777
bind tmpfs /run -t tmpfs -o mode=0755
bind tmpfs /tmp -t tmpfs -o mode=1777

[ $# -gt 0 ] || set -- /bin/bash -l
run=(chroot "$target" /usr/bin/env -i "${pass[@]}" /bin/sh -c 'cd /src/kestrove && exec "$@"' sh "$@")
status=0
if $offline; then
  # A loopback device of its own, up, before anything starts inside.
  unshare --net -- sh -c 'ip link set lo up 2>/dev/null || python3 -c "
import fcntl, socket, struct
s = socket.socket(); r = fcntl.ioctl(s, 0x8913, struct.pack(\"16sh\", b\"lo\", 0))
fcntl.ioctl(s, 0x8914, struct.pack(\"16sh\", b\"lo\", struct.unpack(\"16sh\", r)[1] | 1))"; exec "$@"' sh \
    "${run[@]}" || status=$?
else
  "${run[@]}" || status=$?
fi
exit $status
