#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds libsodium's static library from its source tree (a Debian source
# package: scripts/lib/source-package.sh) for a target of targets.txt, in the
# tree, and puts sodium.h, sodium/ and libsodium.a into PREFIX: what the
# device bundle's verifier checks signatures with (device/signature.c).
#   scripts/lib/build-libsodium.sh TREE PREFIX TARGET
# It is built as the bundle needs it:
#   - static (--disable-shared), with only the current API (--enable-minimal)
#     and no threads (--without-pthreads): the verifier needs libc alone;
#   - the target's flags, -Os, and a section for each function and datum, so
#     that the verifier, linked with --gc-sections, takes only what it calls
#     (Ed25519 verification, BLAKE2b, SHA-512), not the whole library;
#   - the glibc functions newer than the bundle's glibc floor taken as absent
#     (explicit_bzero, getrandom and getentropy are GLIBC_2.25): libsodium then
#     clears memory and asks the kernel for randomness in its portable ways,
#     and the floor (targets.txt's program_glibc) holds for any object linked.
# The source tree has no configure script (Debian runs autoreconf), so
# autoreconf makes it; the build folder's path is kept out of the objects.
# shellcheck source=scripts/lib/common.sh
. "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || usage "TREE PREFIX TARGET"
tree=$(cd "$1" && pwd)
prefix=$2
use_target "$3"
host_flags=""
[ -z "$toolchain" ] || host_flags="--host=$triple CC=$triple-gcc"

cd "$tree" || exit 1
autoreconf -fi >autoreconf.log 2>&1 || { cat autoreconf.log; exit 1; }
# The host's words are split: --host=TRIPLE and CC=COMPILER, or none.
# shellcheck disable=SC2086
./configure --prefix="$prefix" $host_flags --disable-shared --enable-static --enable-minimal --without-pthreads \
  CFLAGS="$flags -Os -ffunction-sections -fdata-sections -ffile-prefix-map=$tree=libsodium" \
  ac_cv_func_explicit_bzero=no ac_cv_func_getrandom=no ac_cv_func_getentropy=no >configure.log 2>&1 ||
  { cat configure.log; exit 1; }
make -j"$jobs" >make.log 2>&1 || { tail -n 50 make.log; exit 1; }
make install >install.log 2>&1 || { cat install.log; exit 1; }
if [ ! -f "$prefix/lib/libsodium.a" ] || [ ! -f "$prefix/include/sodium.h" ]; then
  fail "the build of $tree installed no libsodium.a and sodium.h into $prefix"
fi
