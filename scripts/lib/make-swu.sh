#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the SWUpdate image of one device bundle: a CPIO archive (newc with
# checksums, "crc"), sw-description first, then its CMS signature
# sw-description.sig, then the bundle's tarball and the script that runs
# its install (device/update/swupdate/).  sw-description names each file's
# sha256, the HARDWARE revisions it fits (hardware-compatibility) and the
# FOLDER the bundle is unpacked into on the device; OPTION... are given to
# the install.  The signature is made as SWUpdate's -k verifies it: openssl
# cms -sign -binary -nosmimecap, DER, with the signer's certificate in it.
#
#   scripts/lib/make-swu.sh BUNDLE OUT KEY CERT HARDWARE FOLDER [OPTION...]
#
# BUNDLE is a zunmxml-device-VERSION-TARGET.tar.gz, OUT the .swu to write,
# KEY and CERT the signer's key and certificate (PEM), HARDWARE one word a
# revision ("#RE:..." for a regular expression).
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"

[ $# -ge 6 ] || usage "BUNDLE OUT KEY CERT HARDWARE FOLDER [OPTION...]"
bundle=$1 out=$2 key=$3 cert=$4 hardware=$5 folder=$6
shift 6

# plain WHAT VALUE: the folder and the install's options go into the
# script's command line on the device (sh -c) as they are: letters,
# digits and /._=- only.
plain() {
  case "$2" in
    ''|*[!A-Za-z0-9/._=-]*) fail "$1 may hold letters, digits and /._=- only: '$2'" ;;
  esac
}

# sw_description NAME VERSION TARGET BUNDLE_SHA256 SCRIPT_SHA256 OPTIONS:
# the template filled in; each revision a libconfig string (a backslash
# and a quote escaped).
sw_description() {
  revisions=""
  for revision in $hardware; do
    revision=$(printf '%s' "$revision" | sed 's/[\\"]/\\&/g')
    revisions="$revisions${revisions:+, }\"$revision\""
  done
  FILL_BUNDLE=$1 FILL_VERSION=$2 FILL_TARGET=$3 FILL_BUNDLE_SHA256=$4 FILL_SCRIPT_SHA256=$5 \
  FILL_OPTIONS=$6 FILL_HARDWARE=$revisions FILL_FOLDER=$folder awk '
    function fill(line, key, value,   at, done) {
      done = ""
      while ((at = index(line, "@" key "@")) > 0) {
        done = done substr(line, 1, at - 1) value
        line = substr(line, at + length(key) + 2)
      }
      return done line
    }
    /^#/ { next }
    {
      line = $0
      split("BUNDLE VERSION TARGET BUNDLE_SHA256 SCRIPT_SHA256 OPTIONS FOLDER HARDWARE", keys, " ")
      for (k = 1; k in keys; k++) { line = fill(line, keys[k], ENVIRON["FILL_" keys[k]]) }
      print line
    }' "$project/device/update/swupdate/sw-description.in"
}

digest() { sha256sum "$1" | cut -d ' ' -f 1; }

bundle_tarball "$bundle"
[ -n "$hardware" ] || fail "no hardware revision given"
case "$folder" in
  /?*) plain "the folder" "$folder" ;;
  *) fail "the folder on the device must be absolute: '$folder'" ;;
esac
options=""
for option in "$@"; do
  plain "an install option" "$option"
  options="$options $option"
done

stage="$out.stage"
trap 'rm -rf "$stage" "$out.new"' EXIT
rm -rf "$stage"
mkdir -p "$stage"
cp "$bundle" "$stage/$name.tar.gz"
cp "$project/device/update/swupdate/zunmxml-bundle.sh" "$stage/zunmxml-bundle.sh"
sw_description "$name" "$version" "$target" "$(digest "$stage/$name.tar.gz")" \
  "$(digest "$stage/zunmxml-bundle.sh")" "$options" >"$stage/sw-description"
openssl cms -sign -in "$stage/sw-description" -out "$stage/sw-description.sig" \
  -signer "$cert" -inkey "$key" -outform DER -nosmimecap -binary ||
  fail "cannot sign sw-description with $key and $cert"
(cd "$stage" && printf '%s\n' sw-description sw-description.sig "$name.tar.gz" zunmxml-bundle.sh |
  cpio -o -H crc -R 0:0 --reproducible --quiet) >"$out.new" || fail "cannot write $out"
mv "$out.new" "$out"
