# SPDX-License-Identifier: Apache-2.0
# zunmxml::hardening: the hardening flags of the shipped shared objects, where
# the compiler and target support them, and where the build's own flags
# (a distribution's: dpkg-buildflags, Buildroot, Yocto) have not decided.
# A protection the build's flags choose, at any level or off, is theirs:
# nothing here lowers or overrides it.  ZUNMXML_HARDENING=OFF leaves all of
# it to the build.  What the device promise needs stays either way (both
# symbol hash tables; 4 KiB pages on 32-bit ARM): see the end.
include(CheckCCompilerFlag)
include(CheckCSourceCompiles)

option(ZUNMXML_HARDENING
  "Add stack protection, _FORTIFY_SOURCE, RELRO and the like where the build's own flags do not decide them" ON)

add_library(zunmxml_hardening INTERFACE)
add_library(zunmxml::hardening ALIAS zunmxml_hardening)

# The flags the build brings itself: the cache's (CFLAGS and CXXFLAGS of the
# environment land there), of every configuration, and the preprocessor's.
function(_zunmxml_build_flags out)
  set(flags "$ENV{CPPFLAGS} ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  if(type)
    string(APPEND flags " ${CMAKE_C_FLAGS_${type}} ${CMAKE_CXX_FLAGS_${type}}")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
_zunmxml_build_flags(_zunmxml_flags)

# Whether LANG's code is optimised in a build of one type: the last -O of its
# flags, then of its type's, is not -O0.
function(_zunmxml_optimises out lang)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" type)
  set(flags " ${CMAKE_${lang}_FLAGS}")
  if(type)
    string(APPEND flags " ${CMAKE_${lang}_FLAGS_${type}}")
  endif()
  string(REGEX MATCHALL "[ \t]-O[^ \t]*" levels "${flags}")
  set(optimises OFF)
  if(levels)
    list(GET levels -1 last)
    string(STRIP "${last}" last)
    if(NOT last STREQUAL "-O0")
      set(optimises ON)
    endif()
  endif()
  set(${out} ${optimises} PARENT_SCOPE)
endfunction()

# The build decides a protection when its flags name it, on or off.
macro(_zunmxml_decided pattern out)
  if(_zunmxml_flags MATCHES "${pattern}")
    set(${out} ON)
  else()
    set(${out} OFF)
  endif()
endmacro()

if(ZUNMXML_HARDENING)
  _zunmxml_decided("-f(no-)?stack-protector" _zunmxml_ssp_decided)
  _zunmxml_decided("_FORTIFY_SOURCE" _zunmxml_fortify_decided)
  # -Werror: clang takes -fstack-clash-protection for 32-bit ARM, where it has
  # no such protection, with only a warning that it went unused.  A toolchain
  # without SSP fails to link a program built with -fstack-protector-strong.
  set(CMAKE_REQUIRED_FLAGS -Werror)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(REGEX REPLACE "^-f(stack-protector).*" "-f\\1" name "${flag}")
    string(REGEX REPLACE "^-f" "" name "${name}")
    _zunmxml_decided("-f(no-)?${name}" decided)
    if(decided)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "ZUNMXML_HAVE${flag}" have_flag)
    set(CMAKE_REQUIRED_LINK_OPTIONS ${flag})
    check_c_compiler_flag(${flag} ${have_flag})
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    if(${have_flag})
      target_compile_options(zunmxml_hardening INTERFACE ${flag})
    endif()
  endforeach()
  unset(CMAKE_REQUIRED_FLAGS)

  # glibc fortifies optimised code alone, and warns otherwise: the build types
  # that optimise, or, in a build of one type, each language whose flags
  # optimise (an empty type with the build's own -O2, say).  A compiler that
  # defines it already (some distributions' gcc do, at a level of their own)
  # keeps its level.
  set(CMAKE_REQUIRED_FLAGS -O2)
  check_c_source_compiles("#ifdef _FORTIFY_SOURCE\n#error predefined\n#endif\nint main(void) { return 0; }"
    ZUNMXML_FORTIFY_NOT_PREDEFINED)
  unset(CMAKE_REQUIRED_FLAGS)
  if(NOT _zunmxml_fortify_decided AND ZUNMXML_FORTIFY_NOT_PREDEFINED AND NOT ZUNMXML_COVERAGE)
    if(CMAKE_CONFIGURATION_TYPES)
      target_compile_definitions(zunmxml_hardening INTERFACE
        $<$<OR:$<CONFIG:Release>,$<CONFIG:RelWithDebInfo>,$<CONFIG:MinSizeRel>>:_FORTIFY_SOURCE=2>)
    else()
      set(_zunmxml_optimised "")
      foreach(lang C CXX)
        _zunmxml_optimises(optimises ${lang})
        if(optimises)
          list(APPEND _zunmxml_optimised ${lang})
        endif()
      endforeach()
      if(_zunmxml_optimised)
        string(REPLACE ";" "," _zunmxml_optimised "${_zunmxml_optimised}")
        target_compile_definitions(zunmxml_hardening INTERFACE
          $<$<COMPILE_LANGUAGE:${_zunmxml_optimised}>:_FORTIFY_SOURCE=2>)
      endif()
    endif()
  endif()

  # Each raises a protection and none lowers one a build asked for.
  target_link_options(zunmxml_hardening INTERFACE
    LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)
endif()

# The device promise, whatever the hardening: both symbol hash tables, since
# glibc's loader reads DT_GNU_HASH from 2.5 on, and an older one only DT_HASH,
# without which it cannot look up a symbol (40 bytes each).
target_link_options(zunmxml_hardening INTERFACE LINKER:--hash-style=both)

# ARMv7-A Linux maps 4 KiB pages, but newer binutils (2.42 on) align 32-bit ARM
# segments to 64 KiB by default, which multiplies a tiny object's size by ten.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(LINKER:-z,max-page-size=4096)
endif()
