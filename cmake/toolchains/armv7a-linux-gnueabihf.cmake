# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (ARMv7-A, hard-float, Thumb-2) with Debian's cross toolchain,
# against Debian's multiarch armhf libraries (libmxml-dev:armhf): doubles are
# passed in VFP registers, and the loader is ld-linux-armhf.so.3.
#
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7a-linux-gnueabihf.cmake
#
# A firmware team points CMAKE_TOOLCHAIN_FILE at its own file instead; the
# project itself assumes no path of this machine.
set(ZUNMXML_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZUNMXML_ARM_FP_FLAGS "-mfpu=vfpv3-d16 -mfloat-abi=hard")
include("${CMAKE_CURRENT_LIST_DIR}/armv7a-debian-cross.cmake")
