#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Records the ABI of libzunmxml.so.1 for each ABI of targets.txt (or the
# targets given; a CPU variant's baseline is its ABI's, which its suite
# checks it against) as its baseline: the functions and types as abidw sees them
# (abi/libzunmxml-ARCH.abi), and the ELF header's class, machine and flags,
# which hold the float ABI that abidw does not see (abi/libzunmxml-ARCH.elf).
# Each is built where its target builds (scripts/lib/for-target.sh: here,
# or in its kept root).  Only for intended interface changes; commit the
# result.
#   scripts/abi-baseline.sh [TARGET...]
. "$(dirname "$0")/lib/common.sh"
# The ABI rows: those whose abi is empty (a variant's names its ABI).
[ $# -gt 0 ] || set -- $(names target abi '')

record() {
  build="$project/build/abi-$target"
  library="$build/sharedlibs/zunmxml/libzunmxml.so.1.0.0"
  cmake -S "$project" -B "$build" -DZUNMXML_WERROR=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$project/cmake/toolchains/$toolchain"}
  cmake --build "$build" --parallel "$jobs"
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types \
    --header-file "$project/sharedlibs/zunmxml/zunmxml.h" --header-file /usr/include/mxml.h \
    --out-file "$project/abi/libzunmxml-$arch.abi" "$library"
  cmake -DREADELF=readelf -DFILE="$library" -DOUT="$project/abi/libzunmxml-$arch.elf" \
    -P "$project/tests/record_elf_header.cmake"
  echo "abi-baseline: wrote abi/libzunmxml-$arch.abi and abi/libzunmxml-$arch.elf"
}

# Each where its target builds (scripts/lib/for-target.sh), as --record.
if [ "${1:-}" = --record ]; then
  use_target "$2"
  record
  exit 0
fi
for name in "$@"; do
  sh "$project/scripts/lib/for-target.sh" "$name" sh scripts/abi-baseline.sh --record "$name"
done
