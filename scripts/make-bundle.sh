#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds one device bundle, in the build root of its float ABI
# (scripts/build-root.sh): the library, the conformance program and the
# support stand-ins, installed and stripped as a package installs them (so no
# run path into a build folder), laid out as
#
#   zunmxml-device-VERSION-ARCH/
#     check                      the one line to run on the device
#     lib/libzunmxml.so.1.0.0    and its libzunmxml.so.1 link
#     bin/zunmxml-conformance
#     standins/                  libzuncsock.so.2, libsvctl.so.1, for a device without them
#     MANIFEST, SHA256SUMS       facts read off the files, and their sums
#
# and packed reproducibly (names sorted, owner 0, times of debian/changelog,
# gzip without a name or time) into OUT_DIR/zunmxml-device-VERSION-ARCH.tar.gz.
# The faulty builds of the suite, for the same ABI, are left in
# BUILD_DIR/tests/conformance/faults/ for make check-boot.
#
#   scripts/make-bundle.sh hard|soft BUILD_DIR OUT_DIR
set -eu

[ $# -eq 3 ] || { echo "usage: $0 hard|soft BUILD_DIR OUT_DIR" >&2; exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
. "$project/scripts/target.sh"
case "$1" in
  hard|soft) arm_abi "$1"; arch=$arm_arch ;;
  *) echo "make-bundle: the float ABI is hard or soft, not '$1'" >&2; exit 2 ;;
esac
build=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$project" -B "$build" -DZUNMXML_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$arm_toolchain" \
  -DZUNMXML_BUILD_EXAMPLES=OFF -DZUNMXML_BUILD_BENCHMARKS=OFF >"$build.configure.log" ||
  { cat "$build.configure.log"; exit 1; }
faults=$(cmake --build "$build" --target help | sed -n 's/^\.\.\. \(zunmxml_fault_[a-z_]*_built\)$/\1/p')
cmake --build "$build" --parallel "$jobs" --target zunmxml zunmxml-conformance zuncsock svctl $faults \
  >"$build.build.log" || { tail -n 50 "$build.build.log"; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="zunmxml-device-$version-$arch"
stage="$build/stage"
bundle="$build/bundle/$name"
rm -rf "$stage" "$build/bundle"
for component in runtime conformance standins; do
  DESTDIR="$stage/$component" cmake --install "$build" --prefix / --strip --component "$component" >/dev/null
done
mkdir -p "$bundle/lib" "$bundle/bin" "$bundle/standins"
cp -P "$stage"/runtime/lib/*/libzunmxml.so.1* "$bundle/lib/"
cp "$stage"/conformance/libexec/zunmxml/zunmxml-conformance "$bundle/bin/"
cp -P "$stage"/standins/lib/*/lib* "$bundle/standins/"
cp "$project/conformance/bundle/check" "$bundle/check"
chmod 0755 "$bundle/check" "$bundle/bin/zunmxml-conformance"
sh "$project/scripts/bundle-manifest.sh" "$bundle" \
  "zunmxml $version device bundle, $arch (ARMv7-A, $1-float), made with $(dpkg-query -W -f='libc6-dev:${Architecture} ${Version}' "libc6-dev:$arch")"

# What the bundle promises of the device's glibc: the library and the
# stand-ins run on any glibc from 2.4 on; the program needs the glibc of the
# root it was built in, which for armhf is Debian 11's, still no newer than 2.4.
# (Built against 2.34 or later, a program takes __libc_start_main and the old
# libdl and libpthread functions at GLIBC_2.34, from glibc's own start files.)
for file in lib/libzunmxml.so.1.0.0 standins/libzuncsock.so.2.0.0 standins/libsvctl.so.1.0.0 bin/zunmxml-conformance; do
  [ "$file" != bin/zunmxml-conformance ] || [ "$arch" = armhf ] || continue
  newest=$(newest_glibc "$bundle/$file")
  if ! glibc_at_most "$newest" 2.4; then
    echo "make-bundle: $file needs GLIBC_$newest, newer than GLIBC_2.4" >&2
    exit 1
  fi
done

epoch=$(dpkg-parsechangelog -l "$project/debian/changelog" -STimestamp)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u+w,go-w' \
  -C "$build/bundle" -cf - "$name" | gzip -9 -n >"$out/$name.tar.gz"
echo "make-bundle: $3/$name.tar.gz ($(wc -c <"$out/$name.tar.gz" | tr -d ' ') bytes)"
