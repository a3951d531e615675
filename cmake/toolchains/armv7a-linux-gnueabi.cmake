# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (ARMv7-A, soft-float EABI, Thumb-2) with Debian's cross
# toolchain, against Debian's multiarch armel libraries (libmxml-dev:armel):
# doubles are passed in core registers.  Triple, flags and loader: the
# target of targets.txt whose toolchain is this file (armel).
#
#   cmake -S . -B build/arm-armel -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7a-linux-gnueabi.cmake
#
# -mfloat-abi=soft, not softfp: both pass doubles alike, but softfp puts VFP
# instructions inside functions, which die with SIGILL on a core without an
# FPU.  Soft code runs on every ARMv7-A core.
include("${CMAKE_CURRENT_LIST_DIR}/armv7a-debian-cross.cmake")
