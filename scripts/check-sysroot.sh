#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# One's own SDK, played by a sysroot of the release that builds the sdk
# target's device bundle (targets.txt), for the oldest armhf glibc (mmdebstrap extract of
# the -dev packages a build needs; its absolute symbolic links made relative,
# as an SDK's are): the library and the conformance program are built with
# cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake, once with Debian's
# cross gcc (built for its own newer glibc) and once with clang, the
# template copied alone into another folder under another name
# (WORK_DIR/elsewhere/team-sdk.cmake: it stands alone); each file built must
# need no glibc symbol newer than the sysroot's glibc, the library must be
# compiled optimised and fortified, as the bundle's is, and the conformance
# check must pass under qemu-arm -L the sysroot.
#
#   scripts/check-sysroot.sh WORK_DIR
#
# Environment: JOBS.
. "$(dirname "$0")/lib/common.sh"

[ $# -eq 1 ] || usage "WORK_DIR"
mkdir -p "$1"
work=$(cd "$1" && pwd)
use_target "$(names target sdk yes)"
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

# optimised_and_fortified NAME DIR: zunmxml.cpp of the build in DIR is
# compiled with -O2 and _FORTIFY_SOURCE=2, as the bundle's library is (the
# SDK's own -O2, or the default build type's).
optimised_and_fortified() {
  flags=$(sed -n 's/^CXX_\(DEFINES\|FLAGS\) = //p' "$2/sharedlibs/zunmxml/CMakeFiles/zunmxml.dir/flags.make" | tr '\n' ' ')
  echo "  $1: zunmxml.cpp compiled with $(echo "$flags" | tr ' ' '\n' |
    grep -x -e '-O[0-9sgz]*' -e '-D_FORTIFY_SOURCE=[0-9]' -e '-fstack-protector[a-z-]*' -e '-m\(arch\|cpu\|fpu\|float-abi\)=.*' -e -mthumb |
    tr '\n' ' ')"
  case " $flags " in
    *" -O2 "*" -D_FORTIFY_SOURCE=2 "* | *" -D_FORTIFY_SOURCE=2 "*" -O2 "*) ;;
    *) echo "check-sysroot: $1: the library is not compiled with -O2 and -D_FORTIFY_SOURCE=2: $flags" >&2; return 1 ;;
  esac
}

# The template alone, elsewhere, under another name.
mkdir -p "$work/elsewhere"
cp "$project/cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake" "$work/elsewhere/team-sdk.cmake"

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
    -DCMAKE_TOOLCHAIN_FILE="$work/elsewhere/team-sdk.cmake" \
    -DBUILD_TESTING=OFF -DZUNMXML_WERROR=ON >"$build.configure.log" 2>&1 ||
    { cat "$build.configure.log"; failed="$failed $compiler"; continue; }
  grep -E 'Mini-XML|float ABI' "$build.configure.log" || true
  cmake --build "$build" --parallel "$jobs" >"$build.build.log" 2>&1 ||
    { tail -n 50 "$build.build.log"; failed="$failed $compiler"; continue; }
  optimised_and_fortified "$compiler" "$build" || failed="$failed $compiler"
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

# An SDK of the usual Yocto shape made of that sysroot: a copy of it, and an
# environment-setup file exporting the compiler with the target flags and
# --sysroot, the flags, and pkg-config's sysroot; once with Debian's cross gcc,
# once with clang.  The README's "own SDK" commands run in it as written, in
# a copy of the sources, each block in the shell of the SDK's file.
sdk_flags="-march=armv7-a -mthumb -mfpu=neon -mfloat-abi=hard"
make_sdk() {
  dir=$1 cc=$2 cxx=$3
  mkdir -p "$dir"
  cat >"$dir/environment-setup-armv7at2hf-neon-linux-gnueabi" <<SETUP
export SDKTARGETSYSROOT="$work/sdk-sysroot"
export CC="$cc $sdk_flags --sysroot=\$SDKTARGETSYSROOT"
export CXX="$cxx $sdk_flags --sysroot=\$SDKTARGETSYSROOT"
export CFLAGS=" -O2 -pipe -g"
export CXXFLAGS=" -O2 -pipe -g"
export LDFLAGS="-Wl,-O1 -Wl,--as-needed"
export PKG_CONFIG_SYSROOT_DIR="\$SDKTARGETSYSROOT"
export PKG_CONFIG_LIBDIR="\$SDKTARGETSYSROOT/usr/lib/pkgconfig:\$SDKTARGETSYSROOT/usr/lib/$triple/pkgconfig:\$SDKTARGETSYSROOT/usr/share/pkgconfig"
export PKG_CONFIG_PATH="\$PKG_CONFIG_LIBDIR"
SETUP
}

# readme_block N SDK: block N of docs/own-sdk.md's "sh sdk_test" blocks, run as
# the page says, from the copy of the sources; its output in block-N.log.
readme_block() {
  echo "  README block $1 (SDK $(basename "$2")):"
  sed 's/^/    /' "$work/readme/block-$1.sh"
  (cd "$work/sdk-src" && env -i PATH="$PATH" HOME="$work/sdk-home" SDK="$2" \
     sh -ec '. "$SDK"/environment-setup-*; . "$1"' readme-block "$work/readme/block-$1.sh") \
    >"$work/readme/block-$1.log" 2>&1 || { cat "$work/readme/block-$1.log"; return 1; }
}

# The object built in BUILD_DIR has NEON, as the SDK's flags ask.
has_neon() {
  simd=$(elf_fact "$work/sdk-src/$1/sharedlibs/zunmxml/libzunmxml.so.1.0.0" simd)
  case "$simd" in
    NEON*) echo "  $1: Tag_Advanced_SIMD_arch: $simd" ;;
    *) echo "check-sysroot: the SDK's $1 build has no NEON (Tag_Advanced_SIMD_arch: ${simd:-none})" >&2; return 1 ;;
  esac
}

readme_sdk() {
  printf '\n=== check-sysroot: docs/own-sdk.md'"'"'s commands in a made SDK\n'
  rm -rf "$work/sdk-sysroot" "$work/sdk-gcc" "$work/sdk-clang" "$work/sdk-home"
  cp -a "$sysroot" "$work/sdk-sysroot" && mkdir -p "$work/sdk-home" || return 1
  make_sdk "$work/sdk-gcc" "$triple-gcc" "$triple-g++"
  make_sdk "$work/sdk-clang" "clang --target=$triple" "clang++ --target=$triple"
  copy_sources "$work/sdk-src" || return 1
  # The README's program and its output; the own-SDK page's blocks.
  cmake -DREADME="$project/README.md" -DINFO="sh readme_install_test" -DOUT_DIR="$work/readme-program" \
    -P "$project/tests/docs/readme_blocks.cmake" || return 1
  cmake -DREADME="$project/docs/own-sdk.md" -DINFO="sh sdk_test" -DOUT_DIR="$work/readme" -DBLOCKS_ONLY=ON \
    -P "$project/tests/docs/readme_blocks.cmake" || return 1
  cp "$work/readme-program/report.c" "$work/readme-program/expected.txt" "$work/readme/" || return 1
  cp "$work/readme/report.c" "$work/sdk-src/report.c" || return 1
  [ "$(ls "$work"/readme/block-*.sh | wc -l)" -eq 3 ] ||
    { echo "check-sysroot: docs/own-sdk.md has not three sdk_test blocks" >&2; return 1; }
  readme_block 1 "$work/sdk-gcc" || return 1
  grep -q 'C compiler from \$CC' "$work/readme/block-1.log" ||
    { cat "$work/readme/block-1.log"; echo "check-sysroot: the template did not say it took \$CC" >&2; return 1; }
  sed -n '/sysroot.cmake: sysroot/,/LDFLAGS/s/^/    /p' "$work/readme/block-1.log"
  has_neon build/sdk || return 1
  optimised_and_fortified "the template in the SDK" "$work/sdk-src/build/sdk" || return 1
  readme_block 2 "$work/sdk-clang" || return 1
  has_neon build/sdk-plain || return 1
  optimised_and_fortified "plain CMake in the SDK" "$work/sdk-src/build/sdk-plain" || return 1
  readme_block 3 "$work/sdk-gcc" || return 1
  if ! grep -qxF "$(cat "$work/readme/expected.txt")" "$work/readme/block-3.log"; then
    cat "$work/readme/block-3.log"
    echo "check-sysroot: the staged example did not print the README's output" >&2
    return 1
  fi
  echo "  report, built against the staged SDK, under qemu-arm -L its sysroot: $(cat "$work/readme/expected.txt")"
}
readme_sdk || failed="$failed own-SDK"

[ -z "$failed" ] || fail "failed with:$failed"
echo "check-sysroot: built against the sysroot alone with gcc and clang; every file runs on its glibc;"
echo "check-sysroot: docs/own-sdk.md's commands work as written"
