#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes throwaway signing keys for the update artifacts in DIR, once (kept
# while all their files are there), with openssl:
#   swu-ca.pem            a certificate authority of its own: the file a
#                         device's swupdate -k takes (its key is not kept)
#   swu-signer.key, swu-signer.pem  the signer it issued: ECDSA P-256,
#                         keyUsage digitalSignature, extendedKeyUsage
#                         emailProtection (swupdate's default purpose) and
#                         codeSigning (swupdate --cert-purpose codeSigning),
#                         valid for ten years from now
#   mender.key, mender.pub  an ECDSA P-256 key pair for mender-artifact -k
#                         (the private key as "EC PRIVATE KEY", the form it reads)
#
#   scripts/lib/update-keys.sh DIR [NAME]
#
# NAME goes into the certificates' common names (default "throwaway").
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"

[ $# -eq 1 ] || [ $# -eq 2 ] || usage "DIR [NAME]"
dir=$1
name=${2:-throwaway}

# swu_keys DIR NAME: the authority and its signer.
swu_keys() {
  work="$1/swu.new"
  rm -rf "$work"
  mkdir -p "$work"
  if ! openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
         -subj "/CN=zunmxml update authority ($2)" -keyout "$work/ca.key" -out "$work/swu-ca.pem" \
         -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>"$work/log" ||
     ! openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes \
         -subj "/CN=zunmxml update signer ($2)" -keyout "$work/swu-signer.key" -out "$work/signer.csr" 2>>"$work/log" ||
     ! printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
         "extendedKeyUsage=emailProtection,codeSigning" >"$work/signer.ext" ||
     ! openssl x509 -req -in "$work/signer.csr" -CA "$work/swu-ca.pem" -CAkey "$work/ca.key" \
         -set_serial "0x$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')" -days 3650 \
         -extfile "$work/signer.ext" -out "$work/swu-signer.pem" 2>>"$work/log"; then
    cat "$work/log" >&2
    fail "openssl could not make the SWUpdate keys"
  fi
  chmod 644 "$work/swu-ca.pem" "$work/swu-signer.pem"
  mv "$work/swu-ca.pem" "$work/swu-signer.key" "$work/swu-signer.pem" "$1/"
  rm -rf "$work"
}

# mender_keys DIR: the key pair.
mender_keys() {
  if ! openssl ecparam -name prime256v1 -genkey -noout -out "$1/mender.key.new" ||
     ! openssl ec -in "$1/mender.key.new" -pubout -out "$1/mender.pub" 2>/dev/null; then
    fail "openssl could not make the Mender key"
  fi
  chmod 644 "$1/mender.pub"
  mv "$1/mender.key.new" "$1/mender.key"
}

mkdir -p "$dir"
umask 077
if [ ! -f "$dir/swu-ca.pem" ] || [ ! -f "$dir/swu-signer.key" ] || [ ! -f "$dir/swu-signer.pem" ]; then
  swu_keys "$dir" "$name"
fi
if [ ! -f "$dir/mender.key" ] || [ ! -f "$dir/mender.pub" ]; then
  mender_keys "$dir"
fi
