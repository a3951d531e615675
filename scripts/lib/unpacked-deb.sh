#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A Debian package of this machine's archive unpacked into DIR/PACKAGE
# (dpkg-deb -x), never installed: for a tool whose package would also
# enable and start services or add system users (swupdate), as
# qemu-user-static is unpacked for the boots.  Its libraries are installed
# as usual (scripts/lib/install-deps.sh).  Prints the unpacked root; made
# again only when the archive's version changes.
#
#   scripts/lib/unpacked-deb.sh PACKAGE DIR
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || usage "PACKAGE DIR"
package=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)
version=$(apt-cache policy "$package" | sed -n 's/^  Candidate: //p')
[ -n "$version" ] && [ "$version" != "(none)" ] || fail "no $package in this machine's package lists (apt-get update)"
root="$dir/$package"
if [ "$(cat "$root.version" 2>/dev/null)" != "$version" ]; then
  rm -rf "$root" "$root.version" "$dir/debs-$package"
  mkdir -p "$dir/debs-$package"
  (cd "$dir/debs-$package" && apt-get download -q=2 "$package=$version") >&2 ||
    fail "cannot download $package $version"
  dpkg-deb -x "$dir/debs-$package"/*.deb "$root" || fail "cannot unpack $package"
  echo "$version" >"$root.version"
fi
echo "$root"
