#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Lays out a device bundle of TARGET (targets.txt) in TREE from STAGE, where
# the components runtime, conformance, standins and bundle were installed
# (each as DESTDIR=STAGE/COMPONENT, prefix /):
#
#   TREE/
#     check                      the one line to run on the device
#     install                    puts the library in place, checks it, rolls back
#     ABI                        this bundle's loader and the other bundles'
#     lib/libzunmxml.so.1        the library, under its SONAME
#     bin/zunmxml-conformance    the check
#     bin/zunmxml-verify         the files against SHA256SUMS, libc alone
#     bin/zunmxml-install        the install, one transaction, libc alone
#     standins/                  libzuncsock.so.2, libsvctl.so.1, for a device without them
#     MANIFEST, SHA256SUMS       facts read off the files, and their sums
#
# Every file is a regular file under the name the loader looks for: the
# bundle holds no links, so an unpacking that drops them (a FAT stick, an
# unzip) loses nothing.
#
#   scripts/lib/lay-bundle.sh TARGET STAGE TREE REVISION TITLE
. "$(dirname "$0")/common.sh"

[ $# -eq 5 ] || usage "TARGET STAGE TREE REVISION TITLE"
use_target "$1"
stage=$2 tree=$3 revision=$4 title=$5
rm -rf "$tree"
mkdir -p "$tree/lib" "$tree/bin" "$tree/standins"

# file_as_soname FILE DIR: FILE (a link or the object) copied into DIR under its SONAME.
file_as_soname() {
  soname=$(elf_fact "$1" soname)
  [ -n "$soname" ] || fail "$1 has no SONAME"
  cp -L "$1" "$2/$soname"
}
object=$(ls "$stage"/runtime/lib*/libzunmxml.so.1.* "$stage"/runtime/lib/*/libzunmxml.so.1.* 2>/dev/null | head -n 1)
file_as_soname "$object" "$tree/lib"
for program in zunmxml-conformance zunmxml-verify zunmxml-install; do
  cp "$(ls "$stage"/*/libexec/zunmxml/$program | head -n 1)" "$tree/bin/$program"
done
for library in $(ls "$stage"/standins/lib*/lib*.so.*.*.* "$stage"/standins/lib/*/lib*.so.*.*.* 2>/dev/null); do
  file_as_soname "$library" "$tree/standins"
done
[ -e "$tree/standins/libzuncsock.so.2" ] && [ -e "$tree/standins/libsvctl.so.1" ] ||
  fail "no stand-ins in $stage/standins"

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
sed "s|@LOADERS@|$loaders|" "$project/device/check" >"$tree/check"
# install names the object by the file name the library is installed under.
sed "s|@REALNAME@|${object##*/}|" "$project/device/install" >"$tree/install"
chmod 0755 "$tree/check" "$tree/install" "$tree/bin"/*
chmod 0644 "$tree/ABI" "$tree/lib"/* "$tree/standins"/*
sh "$project/scripts/lib/bundle-manifest.sh" "$tree" "$revision" "$title"
