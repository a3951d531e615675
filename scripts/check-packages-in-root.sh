#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The part of check-packages that installs packages, run in a root of
# scripts/build-root.sh, never on the build machine: each architecture's set
# installed with dpkg, a program built and run against it (through
# find_package and pkg-config), the installed conformance check run, and the
# set removed again (armhf and armel cross-built and run under qemu-arm);
# then, where amd64 is given, the autopkgtest suite of debian/tests on it.
#   scripts/check-packages-in-root.sh ARCH=PACKAGE_DIR...    (ARCH: amd64, armhf, armel)
set -eu
[ "${ZUNMXML_IN_ROOT:-}" = 1 ] || { echo "check-packages-in-root: runs in a root (scripts/build-root.sh)" >&2; exit 2; }
[ $# -ge 1 ] || { echo "usage: $0 ARCH=PACKAGE_DIR..." >&2; exit 2; }
source_dir=$(pwd)
. "$source_dir/scripts/target.sh"
packages="libzunmxml1 libzunmxml-dev libzunmxml-support-standin zunmxml-conformance"

# The .debs of the packages above in DIR for ARCH (no -dbgsym).
debs_of() {
  for p in $packages; do echo "$1/${p}_"*"_$2.deb"; done
}

remove_packages() {
  dpkg --purge $(for p in $packages; do echo "$p:$1"; done) >/dev/null 2>&1 || true
}

# check ARCH PACKAGE_DIR LIBRARY_ARCHITECTURE EMULATOR CMAKE_ARGS...
check() {
  arch=$1 dir=$2 multiarch=$3 emulator=$4
  shift 4
  echo "check-packages: $arch"
  remove_packages "$arch"
  trap 'remove_packages '"$arch" EXIT
  dpkg -i $(debs_of "$dir" "$arch")
  dpkg -L "libzunmxml-dev:$arch" | grep -E '\.(h|pc|cmake|3\.gz)$|\.so$'
  cmake -DPREFIX=/usr -DLIBDIR="lib/$multiarch" -DSOURCE_DIR="$source_dir" -DPKG_CONFIG=pkg-config \
    -DWORK_DIR="$source_dir/build/check-packages-$arch" "$@" \
    -P "$source_dir/tests/consumer/consumer_test.cmake"
  man -w zunmxmlNewElementReal >/dev/null
  $emulator /usr/libexec/zunmxml/zunmxml-conformance -q
  remove_packages "$arch"
  trap - EXIT
}

# check_arm ARCH PACKAGE_DIR
check_arm() {
  arm_abi "$1"
  check "$1" "$2" "$arm_triple" "qemu-arm -L /" -DC_COMPILER="$arm_triple-gcc" \
    -DTOOLCHAIN_FILE="$source_dir/cmake/toolchains/$arm_toolchain" \
    "-DEMULATOR=qemu-arm;-L;/" -DLIBRARY_ARCHITECTURE="$arm_triple" \
    "-DCFLAGS=-march=armv7-a $arm_fp_flags -mthumb"
}

amd64_dir=""
for set in "$@"; do
  arch=${set%%=*} dir=${set#*=}
  case "$arch" in
    amd64) check amd64 "$dir" x86_64-linux-gnu "" -DC_COMPILER=cc; amd64_dir=$dir ;;
    armhf|armel) check_arm "$arch" "$dir" ;;
    *) echo "check-packages-in-root: no architecture '$arch'" >&2; exit 2 ;;
  esac
done
[ -n "$amd64_dir" ] || exit 0

# autopkgtest copies the tree it is given, so it gets the sources alone: build/
# may hold whole Debian roots (check-debian), device nodes included.
echo "check-packages: autopkgtest (amd64)"
tests_source=$(mktemp -d)
trap 'remove_packages amd64; rm -rf "$tests_source"' EXIT
(cd "$source_dir" && tar --exclude=./build --exclude=./.git -cf - .) | tar -xf - -C "$tests_source"
autopkgtest --no-built-binaries $(debs_of "$amd64_dir" amd64) "$tests_source/" -- null
remove_packages amd64
rm -rf "$tests_source"
trap - EXIT
