#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the update artifacts of the device bundle of each ARM target of
# targets.txt (or of those given), into OUT_DIR: zunmxml-VERSION-TARGET.swu
# for SWUpdate (scripts/lib/make-swu.sh) and zunmxml-VERSION-TARGET.mender
# for Mender (scripts/lib/make-mender.sh), each signed; and in OUT_DIR/keys
# what a device verifies them with: swu-trust.pem (swupdate -k) and
# mender-verify.pem (Mender's ArtifactVerifyKey).  The bundles are taken
# from BUNDLE_DIR, made there first (scripts/device-bundle.sh) where one
# is missing (docs/updates.md).
#
#   scripts/update-artifacts.sh OUT_DIR BUNDLE_DIR [TARGET...]
#
# Environment:
#   SWU_SIGNING_KEY, SWU_SIGNING_CERT  the SWUpdate signer's key and
#            certificate (PEM), both or neither; SWU_TRUST_CERT the
#            certificate a device trusts (the authority that issued the
#            signer's; by default the signer's own)
#   MENDER_SIGNING_KEY  the Mender signing key (PEM: RSA, or ECDSA P-256
#            as "EC PRIVATE KEY")
#            Without them, throwaway keys made once in OUT_DIR/throwaway-keys
#            (scripts/lib/update-keys.sh).
#   SWU_HARDWARE   the hardware revisions of sw-description, blank-separated
#            (default: the target's name, which the device's /etc/hwrevision
#            then names as its revision)
#   SWU_FOLDER     where SWUpdate unpacks the bundle on the device
#            (default /var/tmp/zunmxml-update)
#   INSTALL_ARGS   the install's options, for both: --standins, --force,
#            --no-ldconfig, --prefix DIR, --backup DIR
# With PLAN=1 it only says what it would make.
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 2 ] || usage "OUT_DIR BUNDLE_DIR [TARGET...]"
out="$project/$(below_project "$1")"
bundles="$project/$(below_project "$2")"
shift 2
if [ $# -eq 0 ]; then
  # shellcheck disable=SC2046 # the names are words
  set -- $(names target float_abi)
fi
version=$(project_version)

# check_install_args ARG...: only the install's own options, a folder
# absolute.
check_install_args() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --standins|--force|--no-ldconfig) ;;
      --prefix|--backup)
        case "${2:-}" in
          /?*) shift ;;
          *) fail "INSTALL_ARGS: $1 takes an absolute folder" ;;
        esac ;;
      *) fail "INSTALL_ARGS: '$1' is not an option of the install (--standins, --force, --no-ldconfig, --prefix DIR, --backup DIR)" ;;
    esac
    shift
  done
}

# signing_keys: the keys and certificates to sign with, in swu_key,
# swu_cert, swu_trust and mender_key.
signing_keys() {
  if [ -n "${SWU_SIGNING_KEY:-}" ] || [ -n "${SWU_SIGNING_CERT:-}" ]; then
    if [ ! -f "${SWU_SIGNING_KEY:-}" ] || [ ! -f "${SWU_SIGNING_CERT:-}" ]; then
      fail "SWU_SIGNING_KEY and SWU_SIGNING_CERT name the signer's key and certificate, both"
    fi
    swu_key=$SWU_SIGNING_KEY swu_cert=$SWU_SIGNING_CERT swu_trust=${SWU_TRUST_CERT:-$SWU_SIGNING_CERT}
  else
    sh "$project/scripts/lib/update-keys.sh" "$out/throwaway-keys"
    swu_key="$out/throwaway-keys/swu-signer.key" swu_cert="$out/throwaway-keys/swu-signer.pem"
    swu_trust="$out/throwaway-keys/swu-ca.pem"
  fi
  if [ -n "${MENDER_SIGNING_KEY:-}" ]; then
    [ -f "$MENDER_SIGNING_KEY" ] || fail "MENDER_SIGNING_KEY names no file: $MENDER_SIGNING_KEY"
    mender_key=$MENDER_SIGNING_KEY
  else
    sh "$project/scripts/lib/update-keys.sh" "$out/throwaway-keys"
    mender_key="$out/throwaway-keys/mender.key"
  fi
  [ -f "$swu_trust" ] || fail "SWU_TRUST_CERT names no file: $swu_trust"
  mkdir -p "$out/keys"
  cp "$swu_trust" "$out/keys/swu-trust.pem"
  openssl pkey -in "$mender_key" -pubout -out "$out/keys/mender-verify.pem" ||
    fail "no public key can be read off $mender_key"
}

# shellcheck disable=SC2086 # the options are words
check_install_args ${INSTALL_ARGS:-}
folder=${SWU_FOLDER:-/var/tmp/zunmxml-update}
case "$folder" in
  /*[!A-Za-z0-9/._-]*|/) fail "SWU_FOLDER: an absolute folder of letters, digits and /._- only, not '$folder'" ;;
  /*) ;;
  *) fail "SWU_FOLDER: an absolute folder, not '$folder'" ;;
esac
[ -n "${SWU_HARDWARE-x}" ] || fail "SWU_HARDWARE: no revision given (unset, it is the target's name)"

missing=""
for name in "$@"; do
  use_target "$name"
  [ -n "$float_abi" ] || fail "$target is not an ARM target: no device bundle"
  bundle="$bundles/zunmxml-device-$version-$target.tar.gz"
  if planning; then
    echo "plan: the $target update artifacts, from ${bundle#"$project"/}, into ${out#"$project"/}/zunmxml-$version-$target.swu and .mender"
  elif [ ! -f "$bundle" ]; then
    missing="$missing $target"
  fi
done
planning && exit 0
if [ -n "$missing" ]; then
  echo "update-artifacts: no bundle yet for$missing: making it"
  # shellcheck disable=SC2086 # the targets are words
  JOBS=$jobs sh "$project/scripts/device-bundle.sh" "$bundles" $missing
fi

signing_keys
for name in "$@"; do
  use_target "$name"
  bundle="$bundles/zunmxml-device-$version-$target.tar.gz"
  artifact="$out/zunmxml-$version-$target"
  # Both artifacts of a bundle, or neither.
  # shellcheck disable=SC2086 # the options are words
  if ! sh "$project/scripts/lib/make-swu.sh" "$bundle" "$artifact.swu" \
         "$swu_key" "$swu_cert" "${SWU_HARDWARE:-$target}" "$folder" ${INSTALL_ARGS:-} ||
     ! sh "$project/scripts/lib/make-mender.sh" "$bundle" "$artifact.mender" \
         "$mender_key" "$target" ${INSTALL_ARGS:-}; then
    rm -f "$artifact.swu" "$artifact.mender"
    fail "the $target artifacts could not be made"
  fi
  ls -l "$artifact.swu" "$artifact.mender"
done
