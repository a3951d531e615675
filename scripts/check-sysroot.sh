#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# One's own SDK, played by a sysroot of the release that builds the "hard"
# target's device bundle (targets.txt), for the oldest armhf glibc (mmdebstrap extract of
# the -dev packages a build needs; its absolute symbolic links made relative,
# as an SDK's are): the library and the conformance program are built with
# cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake, once with Debian's
# cross gcc (built for its own newer glibc) and once with clang; each file
# built must need no glibc symbol newer than the sysroot's glibc, and the
# conformance check must pass under qemu-arm -L the sysroot.
#
#   scripts/check-sysroot.sh WORK_DIR
#
# Environment: JOBS.
. "$(dirname "$0")/lib/common.sh"

[ $# -eq 1 ] || usage "WORK_DIR"
mkdir -p "$1"
work=$(cd "$1" && pwd)
use_target hard
gcc=$(fact release "$bundle" gcc)
sysroot="$work/$bundle-$arch"

sh "$project/scripts/lib/debian-root.sh" "$sysroot" "$bundle" "$arch" extract \
  libc6-dev libmxml-dev zlib1g "libgcc-$gcc-dev" "libstdc++-$gcc-dev"
# Absolute links name files of the build machine; inside a sysroot they mean
# the sysroot's own (/dev is left alone: it is the running system's).
find "$sysroot" -path "$sysroot/dev" -prune -o -type l -lname '/*' -print | while read -r link; do
  ln -sfn "$(realpath -s -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
done

libc=$(find "$sysroot/lib/$triple/" -name 'libc.so.6' | head -n 1)
sysroot_glibc=$(elf_fact "$libc" newest_glibc)
echo "check-sysroot: the sysroot's glibc defines symbols up to GLIBC_$sysroot_glibc"

failed=""
for compiler in gcc clang; do
  build="$work/build-$compiler"
  case "$compiler" in
    gcc)   compilers="" ;;
    clang) compilers="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++" ;;
  esac
  printf '\n=== check-sysroot: %s\n' "$compiler"
  rm -rf "$build"
  cmake -S "$project" -B "$build" -DCMAKE_SYSROOT="$sysroot" $compilers \
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake" \
    -DBUILD_TESTING=OFF -DZUNMXML_WERROR=ON >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; failed="$failed $compiler"; continue; }
  grep -E 'Mini-XML|float ABI' "$build.configure.log" || true
  cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
    { tail -n 50 "$build.build.log"; failed="$failed $compiler"; continue; }
  for file in sharedlibs/zunmxml/libzunmxml.so.1.0.0 conformance/zunmxml-conformance \
              support-standin/libzuncsock.so.2.0.0 support-standin/libsvctl.so.1.0.0; do
    needs=$(elf_fact "$build/$file" newest_glibc)
    if ! glibc_at_most "$needs" "$sysroot_glibc"; then
      echo "check-sysroot: $compiler: $file needs GLIBC_$needs, newer than the sysroot's" >&2
      failed="$failed $compiler"
    else
      echo "  $file: needs GLIBC_$needs at most"
    fi
  done
  if qemu-arm -L "$sysroot" -E LD_LIBRARY_PATH="$build/sharedlibs/zunmxml:$build/support-standin" \
       "$build/conformance/zunmxml-conformance" -q; then
    echo "  zunmxml-conformance under qemu-arm -L the sysroot: passed"
  else
    echo "check-sysroot: $compiler: the conformance check failed" >&2
    failed="$failed $compiler"
  fi
done

[ -z "$failed" ] || fail "failed with:$failed"
echo "check-sysroot: built against the sysroot alone with gcc and clang; every file runs on its glibc"
