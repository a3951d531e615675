#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks the Debian packages that make packages built, in PKG_DIR/RELEASE/TARGET
# for each release marked "packages" in targets.txt: lintian on every .deb
# (any error or warning fails), then each set installed, used and removed,
# and autopkgtest (scripts/lib/check-packages-in-root.sh), in a kept consumer
# root of that release for each ARM set (scripts/lib/in-root.sh consumer),
# the host's set with the first; on the build machine's release, an ARM
# target whose -dev packages may not sit on this machine in its kept build root.  Nothing is installed on the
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

host=$(host_arch)
echo "check-packages: lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$packages"/*/*/*.deb

# check_in KIND RELEASE ARCH SET...: the sets installed and used in that
# kept root.  Inside the roots the project is /src/zunmxml, their working
# folder.
check_in() {
  root_kind=$1 root_release=$2 root_arch=$3
  shift 3
  sh "$project/scripts/lib/in-root.sh" "$root_kind" "$root_release" "$root_arch" \
    sh scripts/lib/check-packages-in-root.sh "$@"
}

# The checks, "KIND RELEASE ARCH SET..." a line, their roots made first, at once.
checks=$(for release in $(names release packages yes); do
  sets="$packages/$release"
  host_set="$host=$sets/$host"
  for name in $(names target float_abi); do
    use_target "$name"
    [ -d "$sets/$target" ] || continue
    # On the machine's release, a target whose -dev packages live in a kept
    # build root is checked there: it holds all a consumer root would.
    if [ "$release" = "$(machine_release)" ] && [ "$dev" != machine ]; then
      echo "build $dev $arch $target=$sets/$target $host_set"
    else
      echo "consumer $release $arch $target=$sets/$target $host_set"
    fi
    host_set=""
  done
  [ -z "$host_set" ] || fail "no ARM package set in $sets to check the $host set beside"
done)
make_roots $(echo "$checks" | awk '{ print $1 ":" $2 ":" $3 }')
echo "$checks" | while read -r check; do
  check_in $check </dev/null
done

installed >"$after"
if ! cmp -s "$before" "$after"; then
  echo "check-packages: the build machine's installed packages changed:" >&2
  diff "$before" "$after" >&2 || true
  exit 1
fi
echo "check-packages: the build machine's $(wc -l <"$after" | tr -d ' ') installed packages are as they were"
echo "check-packages: lintian clean; the packages of $(names release packages yes | tr '\n' ' ')install, build, run and pass conformance; autopkgtest passes"
