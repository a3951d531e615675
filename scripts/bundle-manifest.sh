#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Writes MANIFEST and SHA256SUMS of a device bundle: for each ELF file, the
# facts a device's loader decides by, read off the file itself (machine and
# architecture, float ABI, loader, needed libraries, run path, the newest
# glibc symbol version it needs, the compiler that built it), its size and
# its SHA-256 sum.
#
#   scripts/bundle-manifest.sh BUNDLE_DIR TITLE
set -eu
. "$(cd "$(dirname "$0")" && pwd)/target.sh"

[ $# -eq 2 ] || { echo "usage: $0 BUNDLE_DIR TITLE" >&2; exit 2; }
cd "$1"
title=$2

# field FILE OPTION NAME: the value of "NAME: value" in readelf OPTION's output.
field() {
  readelf "$2" -W "$1" | sed -n "s/^ *$3: *//p" | head -n 1
}

float_abi() {
  flags=$(field "$1" -h Flags)
  case "$flags" in
    *hard-float*) abi="hard-float (doubles in VFP registers)" ;;
    *soft-float*) abi="soft-float (doubles in core registers)" ;;
    *) abi="none named ($flags)" ;;
  esac
  fp=$(field "$1" -A Tag_FP_arch)
  echo "$abi; FP instructions: ${fp:-none}"
}

describe() {
  needed=$(readelf -d -W "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  runpath=$(readelf -d -W "$1" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  interpreter=$(readelf -l -W "$1" | sed -n 's/.*Requesting program interpreter: \(.*\)\]/\1/p')
  soname=$(readelf -d -W "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  echo "$1"
  echo "  sha256:       $(sha256sum "$1" | cut -d' ' -f1)"
  echo "  bytes:        $(wc -c <"$1" | tr -d ' ')"
  echo "  machine:      $(field "$1" -h Machine), $(field "$1" -h Class), CPU $(field "$1" -A Tag_CPU_name | tr -d '"') ($(field "$1" -A Tag_THUMB_ISA_use))"
  echo "  float ABI:    $(float_abi "$1")"
  [ -z "$soname" ] || echo "  soname:       $soname"
  [ -z "$interpreter" ] || echo "  loader:       $interpreter"
  echo "  needed:       ${needed% }"
  echo "  run path:     ${runpath:-none}"
  glibc=$(newest_glibc "$1")
  echo "  newest glibc: ${glibc:+GLIBC_$glibc}"
  echo "  built by:     $(readelf -p .comment "$1" | sed -n 's/^ *\[ *[0-9a-f]*\] *//p' | sort -u | tr '\n' ' ' | sed 's/ $//')"
}

elf_files=$(find . -type f ! -name MANIFEST ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort |
  while read -r file; do
    [ "$(head -c 4 "$file" | od -An -tx1 | tr -d ' \n')" = 7f454c46 ] && echo "$file"
  done)
all_files=$(find . -type f ! -name MANIFEST ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)

{
  echo "$title"
  echo
  echo "Every fact below is read off the files when the bundle is made."
  for file in $elf_files; do
    echo
    describe "$file"
  done
  echo
  echo "links:"
  find . -type l | sed 's|^\./||' | LC_ALL=C sort | while read -r link; do
    echo "  $link -> $(readlink "$link")"
  done
} >MANIFEST
for file in $all_files MANIFEST; do sha256sum "$file"; done >SHA256SUMS
