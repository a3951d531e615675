#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The part of check-packages that installs packages, run in a root of
# scripts/lib/in-root.sh, never on the build machine: each architecture's set
# installed with dpkg, a program built and run against it (through
# find_package and pkg-config), the installed conformance check run, and the
# set removed again (an ARM target's cross-built and run under qemu-arm);
# then, for the host's set, the autopkgtest suite of debian/tests on it.
#   scripts/lib/check-packages-in-root.sh TARGET=PACKAGE_DIR...    (TARGET: of targets.txt)
. "$(dirname "$0")/common.sh"
[ "${ZUNMXML_IN_ROOT:-}" = 1 ] || fail "runs in a root (scripts/lib/in-root.sh)"
[ $# -ge 1 ] || usage "TARGET=PACKAGE_DIR..."
source_dir=$project
packages="libzunmxml1 libzunmxml-dev libzunmxml-support-standin zunmxml-conformance"

# The .debs of the packages above in DIR for ARCH (no -dbgsym).
debs_of() {
  for p in $packages; do echo "$1/${p}_"*"_$2.deb"; done
}

remove_packages() {
  dpkg --purge $(for p in $packages; do echo "$p:$1"; done) >/dev/null 2>&1 || true
}

# check ARCH PACKAGE_DIR LIBRARY_ARCHITECTURE EMULATOR CMAKE_ARGS...: the
# set of the target $target, of the Debian architecture ARCH.
check() {
  arch=$1 dir=$2 multiarch=$3 emulator=$4
  shift 4
  echo "check-packages: $target ($arch)"
  remove_packages "$arch"
  trap 'remove_packages '"$arch" EXIT
  dpkg -i $(debs_of "$dir" "$arch")
  dpkg -L "libzunmxml-dev:$arch" | grep -E '\.(h|pc|cmake|3\.gz)$|\.so$'
  cmake -DPREFIX=/usr -DLIBDIR="lib/$multiarch" -DSOURCE_DIR="$source_dir" -DPKG_CONFIG=pkg-config \
    -DWORK_DIR="$source_dir/build/check-packages-$target" "$@" \
    -P "$source_dir/tests/consumer/consumer_install_test.cmake"
  man -w zunmxmlNewElementReal >/dev/null
  [ "$(command -v zunmxml-conformance)" = /usr/bin/zunmxml-conformance ] || fail "zunmxml-conformance is not on PATH"
  $emulator /usr/bin/zunmxml-conformance -q
  remove_packages "$arch"
  trap - EXIT
}

# check_arm ARCH PACKAGE_DIR: the target's facts are set (use_target).
check_arm() {
  check "$1" "$2" "$triple" "qemu-arm -L /" -DC_COMPILER="$triple-gcc" \
    -DTOOLCHAIN_FILE="$source_dir/cmake/toolchains/$toolchain" \
    "-DEMULATOR=qemu-arm;-L;/" -DLIBRARY_ARCHITECTURE="$triple" \
    "-DCFLAGS=$flags"
}

host_dir=""
for set in "$@"; do
  use_target "${set%%=*}"
  dir=${set#*=}
  if [ "$target" = "$(host_arch)" ]; then
    check "$arch" "$dir" "$triple" "" -DC_COMPILER=cc
    host_dir=$dir host_debs=$arch
  else
    check_arm "$arch" "$dir"
  fi
done
[ -n "$host_dir" ] || exit 0

# autopkgtest copies the tree it is given, so it gets the sources alone: build/
# may hold whole Debian roots (check-debian), device nodes included.
echo "check-packages: autopkgtest ($host_debs)"
tests_source=$(mktemp -d)
trap 'remove_packages "$host_debs"; rm -rf "$tests_source"' EXIT
copy_sources "$tests_source"
autopkgtest --no-built-binaries $(debs_of "$host_dir" "$host_debs") "$tests_source/" -- null
remove_packages "$host_debs"
rm -rf "$tests_source"
trap - EXIT
