# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (ARMv7-A, Thumb-2, hard-float ABI) with Debian's cross
# toolchain, against Debian's multiarch armhf libraries (libmxml-dev:armhf):
# the target armhf of targets.txt.
#
#   cmake -S . -B build/arm-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7a-linux-gnueabihf.cmake
#
# It stands alone: copied into another tree, under any name, it builds the
# same.  Written by `make toolchains` from targets.txt's row armhf (the
# source of its facts) and cmake/ZunmxmlDebianCross.cmake.in;
# toolchain_files_test fails when it is not what they write.

# The target's row, its Debian architecture, GNU triple and compiler flags
# (the ARMv7-A baseline with Thumb-2 and the float ABI's, and a CPU
# variant's own).
set(ZUNMXML_TARGET armhf)
set(ZUNMXML_DEBIAN_ARCH armhf)
set(ZUNMXML_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZUNMXML_ARM_TARGET_FLAGS "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_C_COMPILER ${ZUNMXML_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZUNMXML_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZUNMXML_CROSS_TRIPLE})

# The target's flags alone: the build type (RelWithDebInfo by default),
# CFLAGS and CXXFLAGS choose the rest.
set(CMAKE_C_FLAGS_INIT "${ZUNMXML_ARM_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${ZUNMXML_ARM_TARGET_FLAGS}")

# Programs of the build machine; headers and libraries of the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run under qemu-arm on the multiarch root (-L /): the loader and libc
# there come from one build, unlike the cross toolchain's own sysroot paired
# with the multiarch libc, which crashes threaded programs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Debian's multiarch library folder, which GNUInstallDirs picks for native
# builds only: packages then install beside the target's Mini-XML.
# A value given on the command line (debhelper gives one) is left as it is:
# typing it PATH here would make CMake turn it into an absolute path.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR "lib/${ZUNMXML_CROSS_TRIPLE}" CACHE PATH "Object code libraries (lib)")
endif()
