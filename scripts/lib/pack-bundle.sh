#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Packs a device bundle laid out in TREE (scripts/lib/make-bundle.sh, signed
# or not: scripts/lib/sign-bundle.sh) reproducibly (names sorted, owner 0,
# times of debian/changelog, gzip without a name or time) into
# OUT_DIR/NAME.tar.gz, NAME being TREE's folder, with OUT_DIR/NAME.sha256
# beside it: the tarball's SHA-256 and that of its SHA256SUMS, which the
# device's check prints first.
#
#   scripts/lib/pack-bundle.sh TREE OUT_DIR
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || usage "TREE OUT_DIR"
tree=$(cd "$1" && pwd)
name=$(basename "$tree")
mkdir -p "$2"
out=$(cd "$2" && pwd)

epoch=$(dpkg-parsechangelog -l "$project/debian/changelog" -STimestamp)
# Through a file, not a pipe, so that a failing tar fails the bundle.
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" --mode='u+w,go-w' \
  -C "$tree/.." -cf "$out/$name.tar" "$name"
gzip -9 -n -c "$out/$name.tar" >"$out/$name.tar.gz"
rm -f "$out/$name.tar"
# Out of band: what the device's check prints first, the SHA-256 of the
# bundle's SHA256SUMS, and the tarball's own, in sha256sum's form.
sums=$(sha256sum "$tree/SHA256SUMS" | cut -d' ' -f1)
(cd "$out" && sha256sum "$name.tar.gz" && echo "$sums  $name/SHA256SUMS") >"$out/$name.sha256"
signed="unsigned"
[ ! -f "$tree/SHA256SUMS.minisig" ] ||
  signed="signed by minisign key ID $(sed -n 's/^signature: SHA256SUMS.minisig, by minisign key ID \([0-9A-F]*\) .*/\1/p' "$tree/MANIFEST")"
shown=${out#"$project"/}
echo "make-bundle: $shown/$name.tar.gz ($(wc -c <"$out/$name.tar.gz" | tr -d ' ') bytes, $signed); its SHA256SUMS has sha256 $sums (in $name.sha256)"
