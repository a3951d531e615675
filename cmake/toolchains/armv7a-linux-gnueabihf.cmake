# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (ARMv7-A, hard-float, Thumb-2) with Debian's cross toolchain,
# against Debian's multiarch armhf libraries (libmxml-dev:armhf): doubles are
# passed in VFP registers.  Triple, flags and loader: the target of
# targets.txt whose toolchain is this file (armhf).
#
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7a-linux-gnueabihf.cmake
#
# A firmware team points CMAKE_TOOLCHAIN_FILE at its own file instead; the
# project itself assumes no path of this machine.
include("${CMAKE_CURRENT_LIST_DIR}/armv7a-debian-cross.cmake")
