# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM (ARMv7-A, hard-float, Thumb-2) against a sysroot of one's own: a
# vendor SDK's, or a device image's.  Everything the build links comes from
# that sysroot (its glibc, Mini-XML and zlib), so that what it makes runs on
# the glibc the sysroot holds, however new the compiler is.
#
#   cmake -S . -B build/sdk -DCMAKE_SYSROOT=/path/to/sysroot \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/armv7a-linux-gnueabihf-sysroot.cmake
#
# or, in the shell of an SDK's environment-setup file (which exports CC,
# CXX, CFLAGS, CXXFLAGS and LDFLAGS, the target and FP flags and --sysroot
# in CC), without -DCMAKE_SYSROOT: the environment's are taken.
#
# Settings (on the command line, -DNAME=VALUE):
#   CMAKE_SYSROOT          the sysroot; by default the --sysroot of $CC
#                          (required one way or the other); its symbolic
#                          links must be relative, or point into it, as an
#                          SDK's are
#   CMAKE_C_COMPILER, CMAKE_CXX_COMPILER
#                          the compilers; by default $CC and $CXX with the
#                          flags they carry, else Debian's cross gcc
#                          (ZUNMXML_CROSS_TRIPLE-gcc); clang works as well
#   ZUNMXML_CROSS_TRIPLE   the GNU triple (default: that of the sdk target of
#                          targets.txt, arm-linux-gnueabihf)
#   ZUNMXML_ARM_FLAGS      the target flags; by default none where $CC,
#                          $CFLAGS or $CXXFLAGS name -march, -mcpu, -mfpu or
#                          -mfloat-abi (the SDK's flags hold), else the
#                          flags of the sdk target of targets.txt (the hard-float
#                          baseline), which runs on every ARMv7-A core with VFP
# $CFLAGS, $CXXFLAGS and $LDFLAGS are CMake's own initial flags.
#
# A gcc built for another sysroot (Debian's cross gcc is built for its own
# glibc, in /usr/arm-linux-gnueabihf) searches its own headers, start files
# and libraries before the sysroot's; the flags below put the sysroot's
# first, which changes nothing for a gcc built for this sysroot.  Tests run
# under qemu-arm -L CMAKE_SYSROOT.

# The SDK's environment: the compiler of $CC and $CXX, and the flags after
# it, the --sysroot among them taken as CMAKE_SYSROOT.
set(_sdk_took "")
foreach(lang C CXX)
  set(variable CC)
  if(lang STREQUAL "CXX")
    set(variable CXX)
  endif()
  if(CMAKE_${lang}_COMPILER OR "$ENV{${variable}}" STREQUAL "")
    continue()
  endif()
  separate_arguments(_words UNIX_COMMAND "$ENV{${variable}}")
  list(POP_FRONT _words CMAKE_${lang}_COMPILER)
  set(_sdk_${lang}_flags "")
  foreach(word IN LISTS _words)
    if(word MATCHES "^--sysroot=(.*)$")
      if(NOT CMAKE_SYSROOT)
        set(CMAKE_SYSROOT "${CMAKE_MATCH_1}")
      endif()
    else()
      string(APPEND _sdk_${lang}_flags " ${word}")
    endif()
  endforeach()
  string(STRIP "${_sdk_${lang}_flags}" _sdk_${lang}_flags)
  string(APPEND _sdk_took "\n  ${lang} compiler from $${variable}: ${CMAKE_${lang}_COMPILER} ${_sdk_${lang}_flags}")
endforeach()
get_filename_component(_zunmxml_template "${CMAKE_CURRENT_LIST_FILE}" NAME)
if(NOT CMAKE_SYSROOT)
  message(FATAL_ERROR "${_zunmxml_template}: give the sysroot, -DCMAKE_SYSROOT=DIR, "
    "or --sysroot=DIR in $CC")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)

# The defaults are those of the target of targets.txt whose sdk column says
# yes, written here (the file reads nothing, so that a copy stands alone).
# The defaults: targets.txt's sdk target, armhf (make toolchains writes them).
set(_zunmxml_default_triple arm-linux-gnueabihf)
set(_zunmxml_default_flags "-march=armv7-a -mfpu=vfpv3-d16 -mfloat-abi=hard -mthumb")
# (end of the defaults)
if(NOT ZUNMXML_CROSS_TRIPLE)
  set(ZUNMXML_CROSS_TRIPLE ${_zunmxml_default_triple})
endif()
if(NOT DEFINED ZUNMXML_ARM_FLAGS)
  if(" $ENV{CC} $ENV{CFLAGS} $ENV{CXXFLAGS} " MATCHES " -m(arch|cpu|fpu|float-abi)=")
    set(ZUNMXML_ARM_FLAGS "")
  else()
    set(ZUNMXML_ARM_FLAGS "${_zunmxml_default_flags}")
  endif()
endif()
# try_compile projects read this file again, with these settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZUNMXML_CROSS_TRIPLE ZUNMXML_ARM_FLAGS CMAKE_SYSROOT)

if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER ${ZUNMXML_CROSS_TRIPLE}-gcc)
endif()
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER ${ZUNMXML_CROSS_TRIPLE}-g++)
endif()

set(_sysroot_flags "${ZUNMXML_ARM_FLAGS}")
set(_sysroot_link_flags "")
set(_gcc_for_another_sysroot TRUE)
if(CMAKE_C_COMPILER MATCHES "clang")
  set(CMAKE_C_COMPILER_TARGET ${ZUNMXML_CROSS_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${ZUNMXML_CROSS_TRIPLE})
  set(_gcc_for_another_sysroot FALSE)
endif()
# For gcc: the sysroot's headers, start files (-B) and libraries before its
# own.  For any compiler: the libraries that the sysroot's libraries need
# are found in the sysroot too (-rpath-link).
foreach(dir usr/include/${ZUNMXML_CROSS_TRIPLE} usr/include)
  if(_gcc_for_another_sysroot AND IS_DIRECTORY "${CMAKE_SYSROOT}/${dir}")
    string(APPEND _sysroot_flags " -isystem ${CMAKE_SYSROOT}/${dir}")
  endif()
endforeach()
foreach(dir usr/lib/${ZUNMXML_CROSS_TRIPLE} lib/${ZUNMXML_CROSS_TRIPLE} usr/lib lib)
  if(NOT IS_DIRECTORY "${CMAKE_SYSROOT}/${dir}")
    continue()
  endif()
  if(_gcc_for_another_sysroot)
    string(APPEND _sysroot_link_flags " -B${CMAKE_SYSROOT}/${dir}/ -L${CMAKE_SYSROOT}/${dir}")
  endif()
  string(APPEND _sysroot_link_flags " -Wl,-rpath-link,${CMAKE_SYSROOT}/${dir}")
endforeach()
if(IS_DIRECTORY "${CMAKE_SYSROOT}/usr/lib/${ZUNMXML_CROSS_TRIPLE}")
  set(CMAKE_LIBRARY_ARCHITECTURE ${ZUNMXML_CROSS_TRIPLE})
endif()

set(CMAKE_C_FLAGS_INIT "${_sdk_C_flags} ${_sysroot_flags}")
set(CMAKE_CXX_FLAGS_INIT "${_sdk_CXX_flags} ${_sysroot_flags}")
get_property(_in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(_said GLOBAL PROPERTY ZUNMXML_SYSROOT_TEMPLATE_SAID)
if(NOT _in_try_compile AND NOT _said)
  set_property(GLOBAL PROPERTY ZUNMXML_SYSROOT_TEMPLATE_SAID ON)
  message(STATUS "${_zunmxml_template}: sysroot ${CMAKE_SYSROOT}${_sdk_took}\n"
    "  target flags: ${ZUNMXML_ARM_FLAGS}\n  CFLAGS: $ENV{CFLAGS}\n  LDFLAGS: $ENV{LDFLAGS}")
endif()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "${_sysroot_link_flags}")
endforeach()

# Programs of the build machine; headers, libraries and packages of the sysroot only.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L ${CMAKE_SYSROOT})
