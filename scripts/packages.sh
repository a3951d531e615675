#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian packages of every target of targets.txt, for each release marked
# "packages" there, in OUT_DIR/RELEASE/TARGET (scripts/lib/build-packages.sh).
# The first set built on this machine is built twice, the second time in
# AGAIN_DIR/RELEASE/TARGET/deeper, and compared byte for byte: one proof that
# the packages do not depend on where they are built (the library object's
# own is reproducible_build_test, in every suite run).  For the build machine's release: the
# host's and those of ARM targets whose -dev packages sit on this machine
# here, the others in their kept build root; for another release, in its
# kept build root (scripts/lib/in-root.sh), the host's and those of the ARM
# targets whose architecture it serves.
#   scripts/packages.sh OUT_DIR AGAIN_DIR     (both below the project)
# With PLAN=1 it only says what it would build, where, into which folder.
. "$(dirname "$0")/lib/common.sh"
[ $# -eq 2 ] || usage "OUT_DIR AGAIN_DIR"
out=$1 again=$2

# build_set WHERE TARGET: WHERE is "here" or "RELEASE ARCH", a build root;
# the set lands in the folder of the release it was built in.
build_set() {
  where=$1 built_in=${1%% *}
  [ "$where" != here ] || built_in=$(machine_release)
  use_target "$2"
  set -- sh scripts/lib/build-packages.sh "$target" "$out/$built_in/$target"
  if [ "$where" = here ] && [ "$proved" = no ]; then
    set -- "$@" "$again/$built_in/$target/deeper"
    proved=yes
  fi
  if planning; then
    where_said="here"
    [ "$where" = here ] || where_said="in the Debian ${where% *} ${where#* } root"
    echo "plan: packages of $target ($arch), built $where_said, into $out/$built_in/$target"
  elif [ "$where" = here ]; then
    (cd "$project" && "$@")
  else
    sh "$project/scripts/lib/in-root.sh" build $where "$@"
  fi
}

proved=no
for release in $(names release packages yes); do
  if [ "$release" = "$(machine_release)" ]; then
    for name in $(names target); do
      use_target "$name"
      if [ "$dev" = machine ]; then build_set here "$name"; else build_set "$dev $arch" "$name"; fi
    done
    continue
  fi
  host_done=no
  for name in $(names target float_abi); do
    use_target "$name"
    serves "$release" "$arch" || continue
    root="$release $arch"
    [ "$host_done" = yes ] || build_set "$root" "$(host_arch)"
    host_done=yes
    build_set "$root" "$name"
  done
done
