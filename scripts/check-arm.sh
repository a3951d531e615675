#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# make check-arm's build: the library and its whole suite cross-built for an
# ARM target of targets.txt with its toolchain file, in the build type the
# README's cross-build gives (none named), and the suite run under qemu-arm
# (the toolchain file's emulator), told its row (-DZUNMXML_TARGET).  Run
# where the target builds (scripts/lib/for-target.sh), as make check-arm
# runs it.
#
#   scripts/check-arm.sh TARGET BUILD_DIR [CMAKE_ARG...]
#
# Environment: JOBS.
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 2 ] || usage "TARGET BUILD_DIR [CMAKE_ARG...]"
use_target "$1"
[ -n "$toolchain" ] || fail "$target has no toolchain file: not a cross target"
build=$2
shift 2
cd "$project"
cmake -S . -B "$build" -DZUNMXML_WERROR=ON -DZUNMXML_WITHOUT_GTEST=OFF -DZUNMXML_TARGET="$target" \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$toolchain" "$@"
cmake --build "$build" --parallel "$jobs"
# A run that finds no test fails.
env -C "$build" ctest --no-tests=error --output-on-failure --parallel "$jobs"
