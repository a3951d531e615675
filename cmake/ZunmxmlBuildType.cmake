# SPDX-License-Identifier: Apache-2.0
# The build type: RelWithDebInfo, the device bundle's, unless the build names
# one or brings compiler flags of its own.  An empty build type is the
# build's choice where it brings its own flags (Yocto's cmake.bbclass leaves
# it empty and sets CFLAGS): they alone count.  A toolchain file's flags
# (CMAKE_<LANG>_FLAGS_INIT: the target's -march, -mfpu, -mfloat-abi and
# -mthumb, a sysroot's -isystem) choose the target, not how its code is
# built: they are not the build's own, and the default holds with them.
#   ZUNMXML_OWN_FLAGS   the build's own compiler flags: those of the cache and
#                       of CFLAGS and CXXFLAGS, less the toolchain file's
function(_zunmxml_own_flags out)
  set(own "")
  foreach(lang C CXX)
    set(variable CFLAGS)
    if(lang STREQUAL "CXX")
      set(variable CXXFLAGS)
    endif()
    # CMake puts the environment's flags before the toolchain file's
    # (CMake<LANG>Information.cmake), and the cache starts as both.
    string(STRIP "$ENV{${variable}}" environment)
    string(STRIP "${CMAKE_${lang}_FLAGS_INIT}" toolchain)
    string(LENGTH "${environment}" length)
    if(length GREATER 0)
      string(SUBSTRING "${toolchain}" 0 ${length} head)
      if(head STREQUAL environment)
        string(SUBSTRING "${toolchain}" ${length} -1 toolchain)
      endif()
    endif()
    separate_arguments(toolchain UNIX_COMMAND "${toolchain}")
    separate_arguments(flags UNIX_COMMAND "${environment} ${CMAKE_${lang}_FLAGS}")
    if(flags AND toolchain)
      list(REMOVE_ITEM flags ${toolchain})
    endif()
    list(APPEND own ${flags})
  endforeach()
  string(REPLACE ";" " " own "${own}")
  set(${out} "${own}" PARENT_SCOPE)
endfunction()

_zunmxml_own_flags(ZUNMXML_OWN_FLAGS)
if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  if(ZUNMXML_OWN_FLAGS STREQUAL "")
    set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
    message(STATUS "Build type: RelWithDebInfo, the device bundle's (none named, no flags of the build's own)")
  else()
    message(STATUS "Build type: none, the build's own flags decide: ${ZUNMXML_OWN_FLAGS}")
  endif()
endif()
