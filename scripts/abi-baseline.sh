#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Records the ABI of a built libzunmxml.so.1 as the baseline for its
# architecture: the functions and types as abidw sees them (.abi), and the
# ELF header's class, machine and flags, which hold the float ABI that abidw
# does not see (.elf).  Only for intended interface changes; commit the result.
#   scripts/abi-baseline.sh LIBRARY ARCH MXML_HEADER
set -eu
library=$1
arch=$2
mxml_header=$3
project=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p abi
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types \
  --header-file sharedlibs/zunmxml/zunmxml.h --header-file "$mxml_header" \
  --out-file "abi/libzunmxml-$arch.abi" "$library"
cmake -DREADELF=readelf -DFILE="$library" -DOUT="abi/libzunmxml-$arch.elf" \
  -P "$project/tests/record_elf_header.cmake"
echo "abi-baseline: wrote abi/libzunmxml-$arch.abi and abi/libzunmxml-$arch.elf"
