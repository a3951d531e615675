#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the device bundle of a target of targets.txt, in the build root of
# its bundle release (scripts/device-bundle.sh): the library, the conformance
# program, its verifier and the support stand-ins, installed and stripped as
# a package installs them (so no run path into a build folder), laid out by
# scripts/lib/lay-bundle.sh as zunmxml-device-VERSION-TARGET/, and packed
# reproducibly (names sorted, owner 0, times of debian/changelog, gzip
# without a name or time) into OUT_DIR/zunmxml-device-VERSION-TARGET.tar.gz,
# with OUT_DIR/zunmxml-device-VERSION-TARGET.sha256 beside it: the tarball's
# SHA-256 and that of its SHA256SUMS, which the device's check prints first.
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
# are fetched (scripts/lib/mxml-sources.sh; default BUILD_DIR-sources).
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
cmake -S "$project" -B "$build" -C "$project/cmake/ZunmxmlBundle.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$toolchain" $cross_args >"$build.configure.log" ||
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
  "zunmxml $version device bundle, $target ($arch, ARMv7-A, $float_abi-float), made with $libc"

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

epoch=$(dpkg-parsechangelog -l "$project/debian/changelog" -STimestamp)
# Through a file, not a pipe, so that a failing tar fails the bundle.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u+w,go-w' \
  -C "$build/bundle" -cf "$build/$name.tar" "$name"
gzip -9 -n -c "$build/$name.tar" >"$out/$name.tar.gz"
rm -f "$build/$name.tar"
# Out of band: what the device's check prints first, the SHA-256 of the
# bundle's SHA256SUMS, and the tarball's own, in sha256sum's form.
sums=$(sha256sum "$tree/SHA256SUMS" | cut -d' ' -f1)
(cd "$out" && sha256sum "$name.tar.gz" && echo "$sums  $name/SHA256SUMS") >"$out/$name.sha256"
echo "make-bundle: $3/$name.tar.gz ($(wc -c <"$out/$name.tar.gz" | tr -d ' ') bytes); its SHA256SUMS has sha256 $sums (in $name.sha256)"
