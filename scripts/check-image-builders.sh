#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The library built as the image builders build it, with their arguments and
# flags as their own files give them, on the host and cross for the first
# ARM target: Buildroot's cmake-package (support/misc/toolchainfile.cmake.in,
# package/pkg-cmake.mk, package/Makefile.in: Release with " -DNDEBUG", its
# TARGET_CFLAGS, BR2_FORTIFY_SOURCE_1, BUILD_TESTING=OFF, hardening left to
# its toolchain wrapper) and Yocto's cmake.bbclass (an empty build type, its
# TARGET_CFLAGS with SECURITY_CFLAGS and the prefix maps to
# /usr/src/debug/PN/PV, Ninja, ptest's BUILD_TESTING).  From
# compile_commands.json and the objects' debug information it checks that
# the builder's choices win; then the installed result passes: the suite
# (Yocto's on the host, as ptest runs it) or the installed conformance check
# (under qemu-arm for the ARM target).  Both builders take the tree
# contrib/ sits in (Buildroot a copy by rsync, Yocto the tree itself by
# externalsrc, with a build folder of its own) or the release tarball
# unpacked: the same files; a fresh copy stands in for either.  CI cannot
# fetch Buildroot or Poky: these builds stand in for them
# (docs/image-builders.md).
#
#   scripts/check-image-builders.sh WORK_DIR ARM_TARGET   (one whose -dev packages are on this machine)
. "$(dirname "$0")/lib/common.sh"

[ $# -eq 2 ] || usage "WORK_DIR ARM_TARGET"
mkdir -p "$1"
work=$(cd "$1" && pwd)
version=$(project_version)
debug_dir=/usr/src/debug/zunmxml/$version
arm=$2
[ "$(fact target "$arm" dev)" = machine ] || fail "$arm's -dev packages are not on this machine (targets.txt, dev)"
failures=0

problem() {
  echo "check-image-builders: $style on $where: $*" >&2
  failures=$((failures + 1))
}

# The compile command of one of the library's own sources.
library_command() {
  grep '"command"' "$build/compile_commands.json" | grep 'sharedlibs/zunmxml/[a-z_]*\.cpp' | head -n 1
}

# expect_in_command TEXT... / expect_not_in_command TEXT...
expect_in_command() {
  for text do library_command | grep -qF -- "$text" || problem "the library is not compiled with $text"; done
}
expect_not_in_command() {
  for text do ! library_command | grep -qF -- "$text" || problem "the library is compiled with $text"; done
}

# configure STYLE WHERE ARGS...: a fresh source copy (what the builders build:
# the tree's files, or the same files unpacked from the release tarball),
# configured as STYLE would.
configure() {
  style=$1 where=$2
  shift 2
  source="$work/$style-$where/src" build="$work/$style-$where/build" destdir="$work/$style-$where/image"
  rm -rf "$work/$style-$where"
  copy_sources "$source"
  cross=""
  arch_flags=""
  if [ "$where" != host ]; then
    use_target "$where"
    cross="-DCMAKE_TOOLCHAIN_FILE=$source/cmake/toolchains/$toolchain"
    arch_flags=$flags
  fi
  echo "=== $style on $where"
  # shellcheck disable=SC2086
  (cd "$work/$style-$where" && cmake -S "$source" -B "$build" $cross "$@" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON) \
    >"$work/$style-$where.configure.log" 2>&1 || { cat "$work/$style-$where.configure.log"; fail "$style on $where: configure failed"; }
}

build_and_install() {
  cmake --build "$build" --parallel "$jobs" >"$work/$style-$where.build.log" 2>&1 ||
    { tail -n 40 "$work/$style-$where.build.log"; fail "$style on $where: the build failed"; }
  DESTDIR="$destdir" cmake --install "$build" >/dev/null
}

# The installed conformance check against the installed library and stand-ins.
installed_check() {
  program=$(find "$destdir" -name zunmxml-conformance -type f | head -n 1)
  library=$(dirname "$(find "$destdir" -name 'libzunmxml.so.1' | head -n 1)")
  if [ "$where" = host ]; then
    LD_LIBRARY_PATH="$library" "$program" -q
  else
    qemu-arm -L / -E LD_LIBRARY_PATH="$library" "$program" -q
  fi || problem "the installed conformance check failed"
}

buildroot() {
  where=$1
  flags="-D_LARGEFILE_SOURCE -D_LARGEFILE64_SOURCE -D_FILE_OFFSET_BITS=64 -Os -g0 -D_FORTIFY_SOURCE=1"
  configure buildroot "$1" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_RUNSTATEDIR=/run -DCMAKE_COLOR_MAKEFILE=OFF \
    -DBUILD_DOC=OFF -DBUILD_DOCS=OFF -DBUILD_EXAMPLE=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TEST=OFF -DBUILD_TESTS=OFF \
    -DBUILD_TESTING=OFF -DBUILD_SHARED_LIBS=ON -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE=" -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE=" -DNDEBUG" \
    -DCMAKE_C_FLAGS="${arch_flags:+$arch_flags }$flags" -DCMAKE_CXX_FLAGS="${arch_flags:+$arch_flags }$flags" \
    -DZUNMXML_HARDENING=OFF -DZUNMXML_INSTALL_STANDINS=ON
  build_and_install
  expect_in_command "-D_FORTIFY_SOURCE=1" "-Os"
  expect_not_in_command "-D_FORTIFY_SOURCE=2" "-U_FORTIFY_SOURCE" "-fstack-protector" "-O2"
  [ -n "$(find "$destdir" -name 'libzuncsock.so.2')" ] || problem "ZUNMXML_INSTALL_STANDINS installed no stand-ins"
  installed_check
}

yocto() {
  where=$1
  prefix_maps="-fmacro-prefix-map=$work/yocto-$1/src=$debug_dir -fdebug-prefix-map=$work/yocto-$1/src=$debug_dir"
  prefix_maps="$prefix_maps -fmacro-prefix-map=$work/yocto-$1/build=$debug_dir -fdebug-prefix-map=$work/yocto-$1/build=$debug_dir"
  security="-fstack-protector-strong -O2 -D_FORTIFY_SOURCE=2 -Wformat -Wformat-security -Werror=format-security"
  flags="-O2 -pipe -g -feliminate-unused-debug-types $prefix_maps $security"
  testing=ON
  [ "$1" = host ] || testing=OFF
  configure yocto "$1" -G Ninja -DCMAKE_INSTALL_PREFIX:PATH=/usr -DCMAKE_INSTALL_BINDIR:PATH=bin \
    -DCMAKE_INSTALL_LIBDIR:PATH=lib -DCMAKE_INSTALL_SO_NO_EXE=0 -DCMAKE_NO_SYSTEM_FROM_IMPORTED=1 \
    -DCMAKE_EXPORT_NO_PACKAGE_REGISTRY=ON -DFETCHCONTENT_FULLY_DISCONNECTED=ON \
    -DCMAKE_C_FLAGS="${arch_flags:+$arch_flags }$flags" -DCMAKE_CXX_FLAGS="${arch_flags:+$arch_flags }$flags" \
    -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
    -DBUILD_TESTING=$testing -DZUNMXML_INSTALL_STANDINS=ON
  build_and_install
  grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$build/CMakeCache.txt" || problem "the empty build type was not kept"
  expect_in_command "-fdebug-prefix-map=$work/yocto-$1/src=$debug_dir" "-D_FORTIFY_SOURCE=2"
  expect_not_in_command "-ffile-prefix-map" "-U_FORTIFY_SOURCE" "-DNDEBUG"
  [ "$(library_command | grep -o -e '-D_FORTIFY_SOURCE=[0-9]' -e '-fstack-protector[a-z-]*' | sort | uniq -d)" = "" ] ||
    problem "a protection is given twice"
  object="$build/sharedlibs/zunmxml/libzunmxml.so.1.0.0"
  # The debug information names the sources where Yocto's -src package puts them.
  names=$(readelf --debug-dump=info "$object" 2>/dev/null | sed -n 's/.*DW_AT_\(comp_dir\|name\) *: *\(([^)]*): \)\{0,1\}\(\/[^ ]*\).*/\3/p' | grep -v '^/usr/include' | sort -u)
  echo "$names" | grep -q "^$debug_dir" || problem "no source is named below $debug_dir in the debug information"
  ! echo "$names" | grep -q "^$work" || problem "the debug information names the build machine's folders: $(echo "$names" | grep "^$work" | head -n 3)"
  echo "  sources named as: $(echo "$names" | grep "^$debug_dir" | head -n 3 | tr '\n' ' ')"
  if [ "$testing" = ON ]; then
    ctest --test-dir "$build" --parallel "$jobs" --output-on-failure >"$work/yocto-$1.ctest.log" 2>&1 ||
      { tail -n 40 "$work/yocto-$1.ctest.log"; problem "the suite failed"; }
    tail -n 3 "$work/yocto-$1.ctest.log" | sed -n 's/^/  /p' | head -n 1
  fi
  installed_check
  if [ "$where" = host ]; then
    # The layer's ptest wrapper on this check: ptest's lines, no failure.
    ptest=$(LD_LIBRARY_PATH="$library" ZUNMXML_CONFORMANCE="$program" \
      sh "$project/contrib/yocto/meta-zunmxml/recipes-support/zunmxml/files/run-ptest") || problem "run-ptest failed"
    echo "$ptest" | grep -q '^PASS: calling_convention$' || problem "run-ptest printed no PASS: lines"
    ! echo "$ptest" | grep -q '^FAIL:' || problem "run-ptest printed FAIL: lines"
    echo "  run-ptest: $(echo "$ptest" | grep -c '^PASS: ') PASS, $(echo "$ptest" | grep -c '^FAIL: ') FAIL"
  fi
}

for where in host "$arm"; do
  buildroot "$where"
  yocto "$where"
done
[ "$failures" = 0 ] || fail "$failures problem(s)"
echo "check-image-builders: the builders' flags win, and the results pass"
