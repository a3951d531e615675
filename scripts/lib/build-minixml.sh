#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the library of a Mini-XML source tree for a target of targets.txt,
# in the tree, and puts mxml.h, the library with its links and mxml.pc into
# PREFIX (the trees may lack the documentation that `make install` wants).
#   scripts/lib/build-minixml.sh TREE PREFIX TARGET
# Mini-XML's configure takes a missing cross compiler for a native build and
# quietly goes on with gcc; so the compiler is named, and the library built
# must have SONAME libmxml.so.1 and the ELF header of the target's ABI
# baseline (machine and float ABI, abi/libzunmxml-ARCH.elf).
. "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || usage "TREE PREFIX TARGET"
tree=$1 prefix=$2
use_target "$3"
configure_flags=""
[ -z "$toolchain" ] || configure_flags="--host=$triple CC=$triple-gcc"
expected_header="$project/abi/libzunmxml-$arch.elf"
[ -f "$expected_header" ] || fail "no $expected_header to check Mini-XML's machine against"

cd "$tree"
./configure --prefix="$prefix" $configure_flags >configure.log 2>&1 || { cat configure.log; exit 1; }
library=$(sed -n 's/^LIBMXML[ \t]*=[ \t]*//p' Makefile)
make "$library" >make.log 2>&1 || { cat make.log; exit 1; }
soname=$(elf_fact "$library" soname)
[ "$soname" = libmxml.so.1 ] || fail "$library has SONAME '$soname', not libmxml.so.1"
cmake -DREADELF=readelf -DFILE="$library" -DOUT=header.facts -P "$project/tests/record_elf_header.cmake"
if ! cmp -s header.facts "$expected_header"; then
  echo "$script: $library is not built for $arch:" >&2
  cat header.facts >&2
  echo "expected ($expected_header):" >&2
  cat "$expected_header" >&2
  exit 1
fi
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
cp mxml.h "$prefix/include/"
cp "$library" "$prefix/lib/"
ln -sf "$library" "$prefix/lib/libmxml.so.1"
ln -sf "$library" "$prefix/lib/libmxml.so"
[ ! -f mxml.pc ] || cp mxml.pc "$prefix/lib/pkgconfig/"
