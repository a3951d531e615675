#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Writes MANIFEST and SHA256SUMS of a device bundle: for each ELF file, the
# facts a device's loader decides by, read off the file itself (machine and
# architecture, float ABI, loader, needed libraries, run path, the newest
# glibc symbol version it needs, the compiler that built it), its size and
# its SHA-256 sum; the library the verifier checks signatures with, read
# off it; and the minisign key ID KEY_ID that is to sign SHA256SUMS
# (scripts/lib/sign-bundle.sh), or that the bundle is unsigned.
#
#   scripts/lib/bundle-manifest.sh BUNDLE_DIR REVISION TITLE [KEY_ID]
. "$(dirname "$0")/common.sh"

[ $# -eq 3 ] || [ $# -eq 4 ] || usage "BUNDLE_DIR REVISION TITLE [KEY_ID]"
cd "$1"
revision=$2
title=$3
key_id=${4:-}
case "$key_id" in
  '') ;;
  *[!0-9A-F]*) fail "$key_id is not a minisign key ID (16 hex digits)" ;;
  *) [ ${#key_id} -eq 16 ] || fail "$key_id is not a minisign key ID (16 hex digits)" ;;
esac
# A signature of a SHA256SUMS written before is no signature of the new one.
rm -f SHA256SUMS.minisig

# signatures FILE: what a verifier checks signatures with (the library's
# name and version are in its text), and how it is linked; nothing for
# another file.
signatures() {
  library=$(grep -a -o -m 1 'libsodium [0-9][0-9.]*[0-9]' "$1" | head -n 1) || true
  [ -n "$library" ] || return 0
  case " $needed " in
    *" libsodium.so"*) echo "minisign's (Ed25519), checked with $library, from the device's libsodium" ;;
    *) echo "minisign's (Ed25519), checked with $library, linked in (static)" ;;
  esac
}

float_abi() {
  case "$flags" in
    *hard-float*) abi="hard-float (doubles in VFP registers)" ;;
    *soft-float*) abi="soft-float (doubles in core registers)" ;;
    *) abi="none named ($flags)" ;;
  esac
  echo "$abi; FP instructions: ${fp_arch:-none}"
}

describe() {
  # Each fact as a variable of its name (tests/elf_facts.cmake reads them).
  eval "$(elf_facts "$1" class machine flags cpu thumb fp_arch soname interpreter needed runpath \
    hash_tables newest_glibc built_by | sed "s/'/'\\\\''/g; s/^\([a-z_]*\): \(.*\)$/\1='\2'/")"
  echo "$1"
  echo "  sha256:       $(sha256sum "$1" | cut -d' ' -f1)"
  echo "  bytes:        $(wc -c <"$1" | tr -d ' ')"
  echo "  machine:      $machine, $class, CPU $cpu ($thumb)"
  echo "  float ABI:    $(float_abi)"
  [ -z "$soname" ] || echo "  soname:       $soname"
  [ -z "$interpreter" ] || echo "  loader:       $interpreter"
  echo "  needed:       $needed"
  echo "  run path:     ${runpath:-none}"
  echo "  hash tables:  ${hash_tables:-none}"
  echo "  newest glibc: ${newest_glibc:+GLIBC_$newest_glibc}"
  echo "  built by:     $built_by"
  checks=$(signatures "$1")
  [ -z "$checks" ] || echo "  signatures:   $checks"
}

elf_files=$(find . -type f ! -name MANIFEST ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  while read -r file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && echo "$file"
  done)
all_files=$(find . -type f ! -name MANIFEST ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)

{
  echo "$title"
  echo "source revision: $revision"
  if [ -n "$key_id" ]; then
    echo "signature: SHA256SUMS.minisig, by minisign key ID $key_id (minisign -Vm SHA256SUMS -p KEY.pub; ./check --key KEY.pub)"
  else
    echo "signature: none, the bundle is unsigned"
  fi
  echo
  echo "Every fact below is read off the files when the bundle is made."
  for file in $elf_files; do
    echo
    describe "$file"
  done
} >MANIFEST
[ -z "$(find . -type l)" ] || fail "the bundle holds links: $(find . -type l | tr '\n' ' ')"
for file in $all_files MANIFEST; do sha256sum "$file"; done >SHA256SUMS
