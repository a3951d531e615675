# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (ARMv7-A, hard-float, Thumb-2) with Debian's cross toolchain,
# against Debian's multiarch armhf libraries (libmxml-dev:armhf).
#
#   cmake -S . -B build/arm -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7a-linux-gnueabihf.cmake
#
# Tests run under qemu-arm on the multiarch armhf root (-L /): the loader and
# libc there come from one build, unlike the cross toolchain's own sysroot
# paired with the multiarch libc, which crashes threaded programs.
#
# A firmware team points CMAKE_TOOLCHAIN_FILE at its own file instead; the
# project itself assumes no path of this machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(ZUNMXML_CROSS_TRIPLE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${ZUNMXML_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZUNMXML_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZUNMXML_CROSS_TRIPLE})

set(_armv7a_flags "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
set(CMAKE_C_FLAGS_INIT "${_armv7a_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_armv7a_flags}")

# Programs of the build machine; headers and libraries of the target only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /)

# Debian's multiarch library folder, which GNUInstallDirs picks for native
# builds only: packages then install beside the armhf Mini-XML.
# A value given on the command line (debhelper gives one) is left as it is:
# typing it PATH here would make CMake turn it into an absolute path.
if(NOT DEFINED CMAKE_INSTALL_LIBDIR)
  set(CMAKE_INSTALL_LIBDIR "lib/${ZUNMXML_CROSS_TRIPLE}" CACHE PATH "Object code libraries (lib)")
endif()
