#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Writes MANIFEST and SHA256SUMS of a device bundle: for each ELF file, the
# facts a device's loader decides by, read off the file itself (machine and
# architecture, float ABI, loader, needed libraries, run path, the newest
# glibc symbol version it needs, the compiler that built it), its size and
# its SHA-256 sum.
#
#   scripts/lib/bundle-manifest.sh BUNDLE_DIR REVISION TITLE
. "$(dirname "$0")/common.sh"

[ $# -eq 3 ] || usage "BUNDLE_DIR REVISION TITLE"
cd "$1"
revision=$2
title=$3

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
}

elf_files=$(find . -type f ! -name MANIFEST ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  while read -r file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && echo "$file"
  done)
all_files=$(find . -type f ! -name MANIFEST ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)

{
  echo "$title"
  echo "source revision: $revision"
  echo
  echo "Every fact below is read off the files when the bundle is made."
  for file in $elf_files; do
    echo
    describe "$file"
  done
} >MANIFEST
[ -z "$(find . -type l)" ] || fail "the bundle holds links: $(find . -type l | tr '\n' ' ')"
for file in $all_files MANIFEST; do sha256sum "$file"; done >SHA256SUMS
