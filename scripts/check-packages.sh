#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Checks the built Debian packages: lintian on every .deb (any error or
# warning fails); each architecture's set installed with dpkg, a program
# built and run against it (through find_package and pkg-config), the
# installed conformance check run, and the set removed again (armhf on this
# multiarch machine, cross-built and run under qemu-arm); then the
# autopkgtest suite of debian/tests on the amd64 set.
#   scripts/check-packages.sh AMD64_PACKAGE_DIR ARMHF_PACKAGE_DIR
set -eu
amd64_dir=$1
armhf_dir=$2
source_dir=$(pwd)
packages="libzunmxml1 libzunmxml-dev libzunmxml-support-standin zunmxml-conformance"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# The .debs of the packages above in DIR for ARCH (no -dbgsym).
debs_of() {
  for p in $packages; do echo "$1/${p}_"*"_$2.deb"; done
}

remove_packages() {
  as_root dpkg --purge $(for p in $packages; do echo "$p:$1"; done) >/dev/null 2>&1 || true
}

echo "check-packages: lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$amd64_dir"/*.deb "$armhf_dir"/*.deb

# check ARCH PACKAGE_DIR LIBRARY_ARCHITECTURE EMULATOR CMAKE_ARGS...
check() {
  arch=$1 dir=$2 multiarch=$3 emulator=$4
  shift 4
  echo "check-packages: $arch"
  remove_packages "$arch"
  trap 'remove_packages '"$arch" EXIT
  as_root dpkg -i $(debs_of "$dir" "$arch")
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
as_root autopkgtest --no-built-binaries $(debs_of "$amd64_dir" amd64) \
  "$tests_source/" -- null
remove_packages amd64
rm -rf "$tests_source"
trap - EXIT
echo "check-packages: lintian clean; amd64 and armhf packages install, build, run and pass conformance; autopkgtest passes"
