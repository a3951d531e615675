#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages a make target needs, and only those missing.
#   scripts/lib/install-deps.sh GROUP...
#   scripts/lib/install-deps.sh --list GROUP...   only print the packages
# Groups: build, ninja, sources, signing, roots, boot, sysroot, sanitize, coverage,
# analysis, bench, packages, updates; and for a target of targets.txt (a
# row's name: an ABI's architecture, or a CPU variant):
#   cross:TARGET     its cross toolchain, qemu-user and its -dev packages
#                    (multiarch), to build and run the suite
#   packages:TARGET  what dpkg-buildpackage needs to cross-build for it
#   cross-runtime:TARGET  its cross toolchain and the cross runtime of its
#                    libc (libc6-dev-ARCH-cross), for a release that serves
#                    no packages of its architecture
#   consumer:TARGET  what check-packages installs its packages beside
#   mutants:TARGET   what make mutants runs the target's bundle with
# A target whose dev column names a release has its -dev packages in a kept
# root of that release only, as they would displace another target's here:
# outside a root (scripts/lib/in-root.sh), cross: and consumer: of it are
# refused (--list, which names a root's packages, prints them).
. "$(dirname "$0")/common.sh"

# The compilers and binutils of a target's GNU triple.
compilers_of() {
  use_target "$1"
  echo "gcc-$triple g++-$triple binutils-$triple"
}

# The -dev packages of a target, which may displace another target's.
multiarch_of() {
  use_target "$1"
  if [ "$dev" != machine ] && [ "${ZUNMXML_IN_ROOT:-}" != 1 ] && [ "$list_only" = 0 ]; then
    fail "the -dev packages of $arch belong in its kept root (Debian $dev, scripts/lib/in-root.sh), not on this machine"
  fi
  shift
  for package in "$@"; do printf '%s:%s ' "$package" "$arch"; done
}

packages_of() {
  case "$1" in
    build)    echo "cmake make gcc g++ clang pkgconf libmxml-dev libgtest-dev libbenchmark-dev man-db groff-base abigail-tools libsodium-dev mount" ;;
    ninja)    echo "ninja-build" ;;
    sources)  echo "dpkg-dev autoconf automake libtool" ;;
    roots)    echo "mmdebstrap" ;;
    boot)     echo "mmdebstrap qemu-system-arm cpio openssh-client" ;;
    device)   echo "openssh-client" ;;
    signing)  echo "minisign" ;;
    sysroot)  compilers=$(compilers_of "$(names target sdk yes)")
              echo "mmdebstrap cmake make clang qemu-user $compilers" ;;
    sanitize) echo "valgrind libclang-rt-$(fact release "$(machine_release)" clang)-dev" ;;
    coverage) echo "gcovr" ;;
    analysis) echo "clang-tidy cppcheck devscripts" ;;
    bench)    echo "libbenchmark-dev valgrind gnuplot-nox" ;;
    packages) echo "dpkg-dev file debhelper lintian autopkgtest fakeroot build-essential pkgconf" ;;
    # swupdate itself is unpacked, not installed (scripts/lib/unpacked-deb.sh):
    # its package enables and starts services; these are its libraries.
    updates)  echo "mender-artifact openssl cpio libarchive13 libconfig9 libcurl4 libext2fs2 libfdisk1 libgpiod2 libjson-c5 liblua5.3-0 librsync2 libssl3 libswupdate0.1 liburiparser1 libwebsockets17 libzck1" ;;
    cross:*)  compilers=$(compilers_of "${1#*:}")
              multiarch=$(multiarch_of "${1#*:}" libc6 libc6-dev zlib1g libstdc++6 libmxml-dev libgtest-dev libbenchmark-dev)
              echo "$compilers qemu-user $multiarch" ;;
    cross-runtime:*) compilers=$(compilers_of "${1#*:}")
                     use_target "${1#*:}"
                     echo "$compilers qemu-user libc6-dev-$arch-cross" ;;
    mutants:*) use_target "${1#*:}"
               echo "mmdebstrap qemu-user binutils-$triple" ;;
    packages:*) use_target "${1#*:}"
                echo "$(packages_of packages) crossbuild-essential-$arch" ;;
    consumer:*) compilers=$(compilers_of "${1#*:}")
                multiarch=$(multiarch_of "${1#*:}" libc6-dev libmxml-dev zlib1g)
                echo "cmake make gcc libc6-dev pkgconf dpkg-dev man-db groff-base libmxml-dev zlib1g autopkgtest" \
                  "qemu-user ${compilers%% *} $multiarch" ;;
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
  packages=$(packages_of "$group")
  wanted="$wanted $packages"
done
wanted=$(echo $wanted)
if [ "$list_only" -eq 1 ]; then
  echo "$wanted"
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
