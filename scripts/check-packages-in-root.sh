#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The part of check-packages that installs packages, run in the packages root
# of scripts/build-root.sh, never on the build machine: each architecture's
# set installed with dpkg, a program built and run against it (through
# find_package and pkg-config), the installed conformance check run, and the
# set removed again (armhf beside amd64, cross-built and run under qemu-arm);
# then the autopkgtest suite of debian/tests on the amd64 set.
#   scripts/check-packages-in-root.sh AMD64_PACKAGE_DIR ARMHF_PACKAGE_DIR
set -eu
[ "${ZUNMXML_IN_ROOT:-}" = 1 ] || { echo "check-packages-in-root: runs in a root (scripts/build-root.sh packages)" >&2; exit 2; }
amd64_dir=$1
armhf_dir=$2
source_dir=$(pwd)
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

check amd64 "$amd64_dir" x86_64-linux-gnu "" -DC_COMPILER=cc
check armhf "$armhf_dir" arm-linux-gnueabihf "qemu-arm -L /" -DC_COMPILER=arm-linux-gnueabihf-gcc \
  -DTOOLCHAIN_FILE="$source_dir/cmake/toolchains/armv7a-linux-gnueabihf.cmake" \
  "-DEMULATOR=qemu-arm;-L;/" -DLIBRARY_ARCHITECTURE=arm-linux-gnueabihf \
  "-DCFLAGS=-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb"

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
