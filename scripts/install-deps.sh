#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages a make target needs, and only those missing.
#   scripts/install-deps.sh GROUP...
#   scripts/install-deps.sh --list GROUP...   only print the packages
# Groups: build, ninja, arm (ARMv7-A hard-float, Debian armhf), armel and
# packages-armel (soft-float, Debian armel: for a kept root only, as its -dev
# packages would displace the armhf ones), sources, roots, boot, sysroot,
# consumer (what check-packages installs the packages beside, in its root),
# sanitize, coverage, analysis, bench, packages.
set -eu

packages_of() {
  case "$1" in
    build)    echo "cmake make gcc g++ clang pkgconf libmxml-dev libgtest-dev libbenchmark-dev man-db groff-base abigail-tools" ;;
    ninja)    echo "ninja-build" ;;
    arm)      echo "gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user libc6:armhf libc6-dev:armhf zlib1g:armhf libstdc++6:armhf libmxml-dev:armhf libgtest-dev:armhf libbenchmark-dev:armhf" ;;
    armel)    echo "gcc-arm-linux-gnueabi g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user libc6:armel libc6-dev:armel zlib1g:armel libstdc++6:armel libmxml-dev:armel libgtest-dev:armel libbenchmark-dev:armel" ;;
    sources)  echo "dpkg-dev" ;;
    roots)    echo "mmdebstrap" ;;
    boot)     echo "mmdebstrap qemu-system-arm cpio" ;;
    consumer) echo "cmake make gcc libc6-dev pkgconf dpkg-dev man-db groff-base libmxml-dev zlib1g gcc-arm-linux-gnueabihf libc6-dev:armhf libmxml-dev:armhf zlib1g:armhf qemu-user autopkgtest" ;;
    sysroot)  echo "mmdebstrap cmake make clang gcc-arm-linux-gnueabihf g++-arm-linux-gnueabihf binutils-arm-linux-gnueabihf qemu-user" ;;
    sanitize) echo "valgrind libclang-rt-14-dev" ;;
    coverage) echo "gcovr" ;;
    analysis) echo "clang-tidy cppcheck devscripts" ;;
    bench)    echo "libbenchmark-dev valgrind gnuplot-nox" ;;
    packages) echo "dpkg-dev file debhelper lintian autopkgtest fakeroot build-essential crossbuild-essential-armhf" ;;
    packages-armel) echo "dpkg-dev file debhelper fakeroot build-essential crossbuild-essential-armel pkgconf" ;;
    *) echo "install-deps.sh: unknown group '$1'" >&2; exit 2 ;;
  esac
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

list_only=0
if [ "${1:-}" = --list ]; then
  list_only=1
  shift
fi
wanted=""
for group in "$@"; do
  wanted="$wanted $(packages_of "$group")"
done
if [ "$list_only" -eq 1 ]; then
  echo $wanted
  exit 0
fi

for arch in $(echo "$wanted" | tr ' ' '\n' | sed -n 's/.*:\([a-z0-9]*\)$/\1/p' | sort -u); do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    as_root dpkg --add-architecture "$arch"
  fi
done

missing=""
for package in $wanted; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing="$missing $package"
  fi
done

[ -z "$missing" ] && exit 0
echo "Installing:$missing"
as_root apt-get update
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
