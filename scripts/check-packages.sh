#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks the Debian packages that make packages built, in PKG_DIR/ARCH for the
# host and each ARM target of targets.txt: lintian on every .deb (any error or
# warning fails), then each set installed, used and removed, and autopkgtest
# (scripts/lib/check-packages-in-root.sh), in a kept consumer root of each
# ARM target (scripts/lib/in-root.sh consumer): of this machine's release
# where its -dev packages may sit on this machine, the host's set with the
# first of them; of its dev release otherwise.  Nothing is installed on the
# build machine: its list of installed packages must be the same after the
# check as before it.
#   scripts/check-packages.sh PKG_DIR   (below the project)
. "$(dirname "$0")/lib/common.sh"
[ $# -eq 1 ] || usage "PKG_DIR"
packages=$1

installed() {
  dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort
}
before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
installed >"$before"

use_target host
host_arch=$arch
echo "check-packages: lintian"
sets=$(names target | while read -r name; do use_target "$name"; echo "$packages/$arch"; done)
lintian --fail-on error,warning --tag-display-limit 0 $(for set in $sets; do echo "$set"/*.deb; done)

# Inside the roots the project is /src/zunmxml, their working folder.
host_set="$host_arch=$packages/$host_arch"
for name in $(names target float_abi); do
  use_target "$name"
  release=$dev
  if [ "$dev" = machine ]; then release=$(machine_release); fi
  sh "$project/scripts/lib/in-root.sh" consumer "$release" "$arch" \
    sh scripts/lib/check-packages-in-root.sh "$arch=$packages/$arch" $host_set
  host_set=""
done
[ -z "$host_set" ] || fail "no ARM target in targets.txt to check the $host_arch packages beside"

installed >"$after"
if ! cmp -s "$before" "$after"; then
  echo "check-packages: the build machine's installed packages changed:" >&2
  diff "$before" "$after" >&2 || true
  exit 1
fi
echo "check-packages: the build machine's $(wc -l <"$after" | tr -d ' ') installed packages are as they were"
echo "check-packages: lintian clean; the packages of $(names target | tr '\n' ' ')install, build, run and pass conformance; autopkgtest passes"
