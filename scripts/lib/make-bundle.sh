#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the device bundle of a target of targets.txt, in the build root of
# its bundle release (scripts/device-bundle.sh): the library, the conformance
# program, its verifier and the support stand-ins, installed and stripped as
# a package installs them (so no run path into a build folder), and laid out
# by scripts/lib/lay-bundle.sh as BUILD_DIR/bundle/zunmxml-device-VERSION-TARGET/,
# to be signed (scripts/lib/sign-bundle.sh) and packed
# (scripts/lib/pack-bundle.sh) where minisign is: on the build machine
# (scripts/device-bundle.sh).  The verifier checks signatures with a static
# libsodium built from the release's source (scripts/lib/build-libsodium.sh).
# What make check-boot takes of the tests, for the same target, goes into
# OUT_DIR/tests-TARGET/ (cmake --install --component device-tests): the
# faulty builds of the suite (faults/NAME/, their list in faults/list) and
# the installer's test build, which stops at a named step
# (bin/zunmxml-install-test).
#
#   scripts/lib/make-bundle.sh TARGET BUILD_DIR OUT_DIR
#
# Environment: ZUNMXML_SOURCE_REVISION, the source revision MANIFEST names
# (default "unknown"); ZUNMXML_MXML_SOURCES, where Mini-XML's source packages
# are fetched (scripts/lib/mxml-sources.sh; default BUILD_DIR-sources);
# ZUNMXML_LIBSODIUM_SOURCES, libsodium's (scripts/lib/source-package.sh;
# default BUILD_DIR-sources); ZUNMXML_SIGNING_KEY_ID, the minisign key ID
# that is to sign the bundle, which MANIFEST names (none: unsigned).
. "$(dirname "$0")/common.sh"

[ $# -eq 3 ] || usage "TARGET BUILD_DIR OUT_DIR"
use_target "$1"
[ -n "$float_abi" ] || fail "$target is not an ARM target: no device bundle"
build=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)

# Where the release serves no packages of the architecture, the root holds
# its cross runtime (/usr/TRIPLE, which the cross compiler searches): Mini-XML
# is built there from the release's own source, and zlib, which the library
# only records as needed and never calls, is a stub of its SONAME to link
# against; the device loads its own.
cross_args=""
if ! serves "$bundle" "$arch"; then
  prefix="/usr/$triple"
  if [ ! -e "$prefix/lib/libmxml.so.1" ]; then
    source=$(sh "$project/scripts/lib/mxml-sources.sh" "${ZUNMXML_MXML_SOURCES:-$build-sources}" "$bundle")
    rm -rf "$build-minixml" && cp -R "$source" "$build-minixml"
    sh "$project/scripts/lib/build-minixml.sh" "$build-minixml" "$prefix" "$target"
  fi
  if [ ! -e "$prefix/lib/libz.so.1" ]; then
    echo 'void zunmxml_zlib_stub(void);' >"$build-zlib-stub.c"
    "$triple-gcc" $flags -shared -nostdlib -Wl,-soname,libz.so.1 \
      -o "$prefix/lib/libz.so.1" "$build-zlib-stub.c"
  fi
  cross_args="-DCMAKE_PREFIX_PATH=$prefix -DMiniXML_INCLUDE_DIR=$prefix/include
    -DMiniXML_LIBRARY=$prefix/lib/libmxml.so -DZUNMXML_WITHOUT_GTEST=ON"
fi
# libsodium, static, for the verifier alone: built from the release's source,
# as the bundle needs it (its glibc floor, its size), once per build folder,
# inside it (whose path the objects' debug information does not name).
sodium=$(mkdir -p "$build/libsodium" && cd "$build/libsodium" && pwd)
if [ ! -f "$sodium/prefix/lib/libsodium.a" ]; then
  source=$(sh "$project/scripts/lib/source-package.sh" "${ZUNMXML_LIBSODIUM_SOURCES:-$build-sources}" "$bundle" libsodium)
  rm -rf "${sodium:?}"/* && cp -R "$source" "$sodium/src"
  sh "$project/scripts/lib/build-libsodium.sh" "$sodium/src" "$sodium/prefix" "$target"
fi
sodium_version=$(dpkg-parsechangelog -l "$sodium/src/debian/changelog" -SVersion)
cmake -S "$project" -B "$build" -C "$project/cmake/ZunmxmlBundle.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$toolchain" $cross_args \
  -DZUNMXML_SIGNATURES=ON -DZUNMXML_SODIUM_INCLUDE_DIR="$sodium/prefix/include" \
  -DZUNMXML_SODIUM_LIBRARY="$sodium/prefix/lib/libsodium.a" >"$build.configure.log" ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" --parallel "$jobs" --target zunmxml zunmxml-conformance zunmxml-verify zunmxml-install zuncsock svctl \
  device-tests >"$build.build.log" || { tail -n 50 "$build.build.log"; exit 1; }
rm -rf "$out/tests-$target"
cmake --install "$build" --prefix "$out/tests-$target" --strip --component device-tests >/dev/null
[ -s "$out/tests-$target/faults/list" ] || fail "no faulty build in $out/tests-$target/faults/list"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="zunmxml-device-$version-$target"
tree="$build/bundle/$name"
rm -rf "$build/stage" "$build/bundle"
libc=$(dpkg-query -W -f='libc6-dev:${Architecture} ${Version}' "libc6-dev:$arch" 2>/dev/null ||
  dpkg-query -W -f='${Package} ${Version}' "libc6-dev-$arch-cross")
sh "$project/scripts/lib/lay-bundle.sh" "$target" "$build" "$tree" "${ZUNMXML_SOURCE_REVISION:-unknown}" \
  "zunmxml $version device bundle, $target ($arch, ARMv7-A, $float_abi-float), made with $libc and libsodium $sodium_version (Debian $bundle's source, built static)" \
  ${ZUNMXML_SIGNING_KEY_ID:+"$ZUNMXML_SIGNING_KEY_ID"}

# What the bundle promises of the device's glibc (targets.txt): the library
# and the stand-ins, and the program, which needs the glibc of the root it
# was built in.  (Built against 2.34 or later, a program takes
# __libc_start_main and the old libdl and libpthread functions at
# GLIBC_2.34, from glibc's own start files.)
for file in lib/libzunmxml.so.1 standins/libzuncsock.so.2 standins/libsvctl.so.1 bin/zunmxml-conformance bin/zunmxml-verify bin/zunmxml-install; do
  limit=$library_glibc
  case "$file" in bin/*) limit=$program_glibc ;; esac
  newest=$(elf_fact "$tree/$file" newest_glibc)
  glibc_at_most "$newest" "$limit" || fail "$file needs GLIBC_$newest, newer than GLIBC_$limit"
  # A loader before glibc 2.5 reads DT_HASH alone.
  tables=$(elf_fact "$tree/$file" hash_tables)
  [ "$tables" = "DT_HASH DT_GNU_HASH" ] || fail "$file has the hash tables [$tables], not DT_HASH and DT_GNU_HASH"
done

echo "make-bundle: laid out $tree"
