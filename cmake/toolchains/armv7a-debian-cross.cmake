# SPDX-License-Identifier: Apache-2.0
# What the ARMv7-A toolchain files share: Debian's cross toolchain for a
# target of targets.txt, Thumb-2 code with its float ABI's flags, against
# Debian's multiarch libraries of its triple.  Not a toolchain file of its
# own: each target's (armv7a-linux-gnueabihf.cmake, ...) includes it, and
# the target is the row whose toolchain column names that file (or
# ZUNMXML_TARGET, given on the command line).
include("${CMAKE_CURRENT_LIST_DIR}/../ZunmxmlTargets.cmake")
if(NOT ZUNMXML_TARGET)
  get_filename_component(_zunmxml_toolchain "${CMAKE_TOOLCHAIN_FILE}" NAME)
  zunmxml_table_names(ZUNMXML_TARGET target toolchain "${_zunmxml_toolchain}")
  list(LENGTH ZUNMXML_TARGET _zunmxml_rows)
  if(NOT _zunmxml_rows EQUAL 1)
    message(FATAL_ERROR "targets.txt: ${_zunmxml_rows} targets name the toolchain file ${_zunmxml_toolchain}, "
      "not one: [${ZUNMXML_TARGET}]")
  endif()
endif()
# try_compile projects read the toolchain file again, with this setting.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUNMXML_TARGET)
zunmxml_table_fact(ZUNMXML_CROSS_TRIPLE target ${ZUNMXML_TARGET} triple)
zunmxml_table_fact(ZUNMXML_ARM_TARGET_FLAGS target ${ZUNMXML_TARGET} flags)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

set(CMAKE_C_COMPILER ${ZUNMXML_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ZUNMXML_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${ZUNMXML_CROSS_TRIPLE})

set(_armv7a_flags "${ZUNMXML_ARM_TARGET_FLAGS}")
set(CMAKE_C_FLAGS_INIT "${_armv7a_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_armv7a_flags}")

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
