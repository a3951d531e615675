#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Lays out a device bundle of TARGET (targets.txt) in TREE from the build in
# BUILD_DIR: its files are installed there by CMake (component device-bundle,
# stripped, device/CMakeLists.txt says the layout), then this writes what the
# table says of the bundles and what is read off the files:
#
#   TREE/
#     check                      the one line to run on the device
#     install                    puts the library in place, checks it, commits or rolls back
#     ABI                        this bundle's loader and the other bundles' (written here)
#     lib/libzunmxml.so.1        the library, under its SONAME
#     bin/zunmxml-conformance    the check
#     bin/zunmxml-verify         the files against SHA256SUMS, libc alone
#     bin/zunmxml-install        the install, one transaction, libc alone
#     standins/                  libzuncsock.so.2, libsvctl.so.1, for a device without them
#     MANIFEST, SHA256SUMS       facts read off the files, and their sums (written here)
#
#   scripts/lib/lay-bundle.sh TARGET BUILD_DIR TREE REVISION TITLE [KEY_ID]
#
# KEY_ID, the minisign key ID that is to sign SHA256SUMS, is named in
# MANIFEST (scripts/lib/sign-bundle.sh signs it once laid out).
. "$(dirname "$0")/common.sh"

[ $# -eq 5 ] || [ $# -eq 6 ] || usage "TARGET BUILD_DIR TREE REVISION TITLE [KEY_ID]"
use_target "$1"
build=$2 tree=$3 revision=$4 title=$5 key_id=${6:-}
rm -rf "$tree"
cmake --install "$build" --prefix "$tree" --strip --component device-bundle >/dev/null
for file in check install lib/libzunmxml.so.1 standins/libzuncsock.so.2 standins/libsvctl.so.1 \
  bin/zunmxml-conformance bin/zunmxml-verify bin/zunmxml-install; do
  [ -f "$tree/$file" ] && [ ! -L "$tree/$file" ] || fail "the install of $build laid out no $file"
done

# What ./check compares with the device's loader before anything runs: this
# bundle's ABI and the other targets', and every loader a bundle may name.
version=$(project_version)
interpreter=$(elf_fact "$tree/bin/zunmxml-conformance" interpreter)
[ "$interpreter" = "$loader" ] || fail "the program names the loader $interpreter, not $loader (targets.txt)"
this=$target this_arch=$arch
{
  echo "this $arch ${float_abi:-native}-float $loader zunmxml-device-$version-$target"
  # The other ABIs' bundles; a CPU variant's shares its ABI's loader.
  for other in $(names target abi ''); do
    use_target "$other"
    [ "$arch" != "$this_arch" ] && [ -n "$float_abi" ] || continue
    echo "other $arch $float_abi-float $loader zunmxml-device-$version-$target"
  done
} >"$tree/ABI"
use_target "$this"
loaders=$(for other in $(names target); do fact target "$other" loader; done | awk '!seen[$0]++' | tr '\n' ' ' | sed 's/ $//')
sed "s|@LOADERS@|$loaders|" "$tree/check" >"$tree/check.new" && mv "$tree/check.new" "$tree/check"
chmod 0755 "$tree/check" "$tree/install" "$tree/bin"/*
chmod 0644 "$tree/ABI" "$tree/lib"/* "$tree/standins"/*
sh "$project/scripts/lib/bundle-manifest.sh" "$tree" "$revision" "$title" ${key_id:+"$key_id"}
