#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the Debian packages from debian/ with dpkg-buildpackage, for one
# target of targets.txt, in a copy of the source tree, so that the working
# tree stays clean.
#
#   scripts/lib/build-packages.sh TARGET OUT_DIR [REPEAT_DIR]
#
# TARGET is the build machine's, or a target cross-built with the cross
# profile (debian/rules takes its row from ZUNMXML_TARGET), its suite run
# under qemu-arm.  The .debs land in OUT_DIR.
# With REPEAT_DIR, the packages are built a second time, from a copy in that
# other folder and without the tests, and must be byte-identical.
. "$(dirname "$0")/common.sh"
[ $# -ge 2 ] || usage "TARGET OUT_DIR [REPEAT_DIR]"
use_target "$1"
build_arch=$(dpkg --print-architecture)

# build_in DIR [DEB_BUILD_OPTIONS]: a fresh copy of the sources in DIR/source,
# its packages in DIR.
build_in() {
  rm -rf "$1"
  copy_sources "$1/source"
  if [ "$arch" = "$build_arch" ]; then
    cross=""
  else
    cross="--host-arch=$arch --build-profiles=cross"
  fi
  (cd "$1/source" && ZUNMXML_TARGET=$target DEB_BUILD_OPTIONS="${2:+$2 }parallel=$jobs" \
     dpkg-buildpackage -us -uc -b $cross)
  ls "$1"/*.deb >/dev/null
}

mkdir -p "$2" && out=$(cd "$2" && pwd)
build_in "$out"
for deb in "$out"/*.deb; do
  dpkg-deb --show --showformat='${Package} ${Version} ${Architecture}\n  Depends: ${Depends}\n' "$deb"
done

[ $# -ge 3 ] || exit 0
mkdir -p "$3" && repeat=$(cd "$3" && pwd)
build_in "$repeat" nocheck
differ=""
for deb in "$out"/*.deb; do
  name=$(basename "$deb")
  if ! cmp -s "$deb" "$repeat/$name"; then differ="$differ $name"; fi
done
if [ -n "$differ" ] || [ "$(ls "$out"/*.deb | wc -l)" != "$(ls "$repeat"/*.deb | wc -l)" ]; then
  fail "the two builds differ:$differ (compare with diffoscope)"
fi
echo "build-packages: $target: two builds in different folders gave identical packages"
