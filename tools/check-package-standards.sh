#!/usr/bin/env bash
# Checks a built Debian package against the distribution's standards:
#   lintian                 no errors (warnings are listed, not fatal)
#   desktop-file-validate   every desktop entry in the package
#   appstreamcli validate   the AppStream metainfo (offline: --no-net)
# Usage: tools/check-package-standards.sh kestrove-app_<version>_amd64.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(mktemp -d "${TMPDIR:-/tmp}/kestrove-package-XXXXXX")
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"

shopt -s nullglob
entries=("$root"/usr/share/applications/*.desktop "$root"/etc/xdg/autostart/*.desktop)
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if [ ${#entries[@]} -eq 0 ]; then echo "no desktop entry in $deb" >&2; exit 1; fi
if [ ${#metainfo[@]} -eq 0 ]; then echo "no AppStream metainfo in $deb" >&2; exit 1; fi

for entry in "${entries[@]}"; do
  echo "desktop-file-validate ${entry#"$root"}"
  desktop-file-validate "$entry"
done
for file in "${metainfo[@]}"; do
  echo "appstreamcli validate ${file#"$root"}"
  appstreamcli validate --no-net --pedantic "$file"
done
echo "lintian $(basename "$deb")"
lintian --fail-on error --display-info "$deb"
