#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Signs a device bundle with minisign: TREE/SHA256SUMS.minisig beside its
# SHA256SUMS, which `minisign -Vm SHA256SUMS -p KEY.pub` verifies on any
# machine and the device's check verifies with libsodium (./check --key
# KEY.pub, or a key pinned with ./install --trust).  The bundle stays
# reproducible: minisign's signatures are deterministic Ed25519, and the
# trusted comment holds no time, only the bundle's name and the source
# revision its MANIFEST names.
#
#   scripts/lib/sign-bundle.sh id SECRET_KEY          prints the key's ID
#   scripts/lib/sign-bundle.sh sign SECRET_KEY TREE   signs TREE's SHA256SUMS
#
# SECRET_KEY is a minisign secret key without a password, as `minisign -G -W`
# makes it (`minisign -C -W` takes a password off).  A signature is written
# only where TREE's MANIFEST names the key's ID (scripts/lib/lay-bundle.sh
# KEY_ID), and is verified with the public key made again from the secret
# one before the bundle is taken as signed.
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"

# public_key SECRET_KEY FILE: the key's public key, made again from it,
# into FILE; its ID in key_id.  A key with a password fails (no terminal
# to ask for it on).
public_key() {
  [ -f "$1" ] || fail "no signing key $1"
  command -v minisign >/dev/null || fail "minisign is missing (scripts/lib/install-deps.sh signing)"
  minisign -R -s "$1" -p "$2" </dev/null >"$2.log" 2>&1 ||
    { cat "$2.log" >&2; fail "$1 is not a minisign secret key without a password (minisign -G -W makes one)"; }
  # minisign prints the ID without its leading zeros; the bundle's verifier
  # and MANIFEST name all 16 digits.
  key_id=$(sed -n '1s/^untrusted comment: minisign public key \([0-9A-F]\{1,16\}\)$/\1/p' "$2")
  [ -n "$key_id" ] || fail "minisign made no public key of $1 that names its key ID"
  while [ ${#key_id} -lt 16 ]; do key_id="0$key_id"; done
}

# sign_tree SECRET_KEY TREE: TREE/SHA256SUMS.minisig, made and verified.
sign_tree() {
  tree=$2
  public_key "$1" "$scratch/key.pub"
  name=$(basename "$tree")
  revision=$(sed -n 's/^source revision: //p' "$tree/MANIFEST")
  grep -q "^signature: SHA256SUMS.minisig, by minisign key ID $key_id " "$tree/MANIFEST" ||
    fail "$tree/MANIFEST does not name the signing key, minisign key ID $key_id"
  rm -f "$tree/SHA256SUMS.minisig"
  minisign -S -s "$1" -m "$tree/SHA256SUMS" -x "$tree/SHA256SUMS.minisig" \
    -t "$name, source revision ${revision:-unknown}" </dev/null >"$scratch/sign.log" 2>&1 ||
    { cat "$scratch/sign.log" >&2; fail "minisign could not sign $tree/SHA256SUMS with $1 (a key with a password?)"; }
  minisign -V -q -p "$scratch/key.pub" -m "$tree/SHA256SUMS" -x "$tree/SHA256SUMS.minisig" ||
    fail "the signature of $tree/SHA256SUMS does not verify with the key made again from $1"
  chmod 0644 "$tree/SHA256SUMS.minisig"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
case "${1:-}:$#" in
  id:2)
    public_key "$2" "$scratch/key.pub"
    echo "$key_id" ;;
  sign:3) sign_tree "$2" "$3" ;;
  *) usage "id SECRET_KEY | sign SECRET_KEY TREE" ;;
esac
