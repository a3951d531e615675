#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks the built Debian packages: lintian on every .deb (any error or
# warning fails), then each set installed, used and removed, and autopkgtest
# (scripts/check-packages-in-root.sh): amd64 and armhf in a kept minimal root
# of this machine's release (scripts/build-root.sh packages), armel in the
# soft-float root.  Nothing is installed on the build machine: its list of
# installed packages must be the same after the check as before it.
#   scripts/check-packages.sh AMD64_DIR ARMHF_DIR ARMEL_DIR   (below the project)
set -eu
[ $# -eq 3 ] || { echo "usage: $0 AMD64_DIR ARMHF_DIR ARMEL_DIR" >&2; exit 2; }
amd64_dir=$1
armhf_dir=$2
armel_dir=$3
project=$(cd "$(dirname "$0")/.." && pwd)

installed() {
  dpkg-query -W -f='${Package}:${Architecture} ${Version} ${db:Status-Abbrev}\n' | LC_ALL=C sort
}
before=$(mktemp)
after=$(mktemp)
trap 'rm -f "$before" "$after"' EXIT
installed >"$before"

echo "check-packages: lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$amd64_dir"/*.deb "$armhf_dir"/*.deb "$armel_dir"/*.deb

# Inside the roots the project is /src/zunmxml, their working folder.
sh "$project/scripts/build-root.sh" packages sh scripts/check-packages-in-root.sh \
  "amd64=$amd64_dir" "armhf=$armhf_dir"
sh "$project/scripts/build-root.sh" soft sh scripts/check-packages-in-root.sh "armel=$armel_dir"

installed >"$after"
if ! cmp -s "$before" "$after"; then
  echo "check-packages: the build machine's installed packages changed:" >&2
  diff "$before" "$after" >&2 || true
  exit 1
fi
echo "check-packages: the build machine's $(wc -l <"$after" | tr -d ' ') installed packages are as they were"
echo "check-packages: lintian clean; amd64, armhf and armel packages install, build, run and pass conformance; autopkgtest passes"
