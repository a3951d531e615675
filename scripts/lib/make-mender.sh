#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the Mender artifact of one device bundle with mender-artifact: a
# module-image (artifact format 3) of type zunmxml-bundle, the update
# module device/update/mender/zunmxml-bundle, for DEVICE_TYPE, signed with
# KEY.  Its payload: the bundle's tarball, and install-args, OPTION... one
# a line, which the module gives the install.  It provides
# rootfs-image.zunmxml.version, the bundle's version.
#
#   scripts/lib/make-mender.sh BUNDLE OUT KEY DEVICE_TYPE [OPTION...]
#
# BUNDLE is a zunmxml-device-VERSION-TARGET.tar.gz, OUT the .mender to
# write, KEY a PEM private key mender-artifact signs with (RSA, or ECDSA
# P-256 as "EC PRIVATE KEY").
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"

[ $# -ge 4 ] || usage "BUNDLE OUT KEY DEVICE_TYPE [OPTION...]"
bundle=$1 out=$2 key=$3 device_type=$4
shift 4

bundle_tarball "$bundle"
case "$device_type" in
  ''|*[!A-Za-z0-9._-]*) fail "a device type is letters, digits and ._- only: '$device_type'" ;;
esac
for option in "$@"; do
  case "$option" in
    ''|*[!A-Za-z0-9/._=-]*) fail "an install option may hold letters, digits and /._=- only: '$option'" ;;
  esac
done

stage="$out.stage"
trap 'rm -rf "$stage" "$out.new"' EXIT
rm -rf "$stage"
mkdir -p "$stage"
cp "$bundle" "$stage/$name.tar.gz"
: >"$stage/install-args"
[ $# -eq 0 ] || printf '%s\n' "$@" >"$stage/install-args"
rm -f "$out.new"
mender-artifact write module-image --type zunmxml-bundle --device-type "$device_type" \
  --artifact-name "zunmxml-$version-$target" --software-name zunmxml --software-version "$version" \
  --file "$stage/$name.tar.gz" --file "$stage/install-args" --key "$key" --output-path "$out.new" >"$stage/log" 2>&1 ||
  { cat "$stage/log" >&2; fail "mender-artifact could not write $out"; }
mv "$out.new" "$out"
