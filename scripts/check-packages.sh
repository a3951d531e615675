#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the built Debian packages with dpkg, builds and runs a program
# against them (through find_package and pkg-config), and removes them again:
# first the amd64 packages natively, then the armhf ones on this multiarch
# machine, cross-built and run under qemu-arm.
#   scripts/check-packages.sh AMD64_PACKAGE_DIR ARMHF_PACKAGE_DIR
set -eu
amd64_dir=$1
armhf_dir=$2
source_dir=$(pwd)
packages="libzunmxml1 libzunmxml-dev libzunmxml-support-standin"

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

remove_packages() {
  as_root dpkg --purge $(for p in $packages; do echo "$p:$1"; done) >/dev/null 2>&1 || true
}

# check ARCH PACKAGE_DIR LIBRARY_ARCHITECTURE CMAKE_ARGS...
check() {
  arch=$1 dir=$2 multiarch=$3
  shift 3
  echo "check-packages: $arch"
  remove_packages "$arch"
  trap 'remove_packages '"$arch" EXIT
  as_root dpkg -i "$dir"/*_"$arch".deb
  dpkg -L "libzunmxml-dev:$arch" | grep -E '\.(h|pc|cmake|3)$|\.so$'
  cmake -DPREFIX=/usr -DLIBDIR="lib/$multiarch" -DSOURCE_DIR="$source_dir" -DPKG_CONFIG=pkg-config \
    -DWORK_DIR="$source_dir/build/check-packages-$arch" "$@" \
    -P "$source_dir/tests/consumer/consumer_test.cmake"
  man -w zunmxmlNewElementReal >/dev/null
  remove_packages "$arch"
  trap - EXIT
}

check amd64 "$amd64_dir" x86_64-linux-gnu -DC_COMPILER=cc
check armhf "$armhf_dir" arm-linux-gnueabihf -DC_COMPILER=arm-linux-gnueabihf-gcc \
  -DTOOLCHAIN_FILE="$source_dir/cmake/toolchains/armv7a-linux-gnueabihf.cmake" \
  "-DEMULATOR=qemu-arm;-L;/" -DLIBRARY_ARCHITECTURE=arm-linux-gnueabihf \
  "-DCFLAGS=-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb"
echo "check-packages: amd64 and armhf packages install, build and run"
