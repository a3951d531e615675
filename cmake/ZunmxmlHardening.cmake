# SPDX-License-Identifier: Apache-2.0
# zunmxml::hardening: the hardening flags of the shipped shared objects, where
# the compiler and target support them.
include(CheckCCompilerFlag)

add_library(zunmxml_hardening INTERFACE)
add_library(zunmxml::hardening ALIAS zunmxml_hardening)

target_compile_options(zunmxml_hardening INTERFACE -fstack-protector-strong)

# glibc only fortifies optimised code, and warns otherwise.
if(NOT ZUNMXML_COVERAGE)
  target_compile_options(zunmxml_hardening INTERFACE
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endif()

# -Werror: clang takes -fstack-clash-protection for 32-bit ARM, where it has
# no such protection, with only a warning that it went unused.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "ZUNMXML_HAVE${flag}" have_flag)
  check_c_compiler_flag(${flag} ${have_flag})
  if(${have_flag})
    target_compile_options(zunmxml_hardening INTERFACE ${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

target_link_options(zunmxml_hardening INTERFACE
  LINKER:-z,relro LINKER:-z,now LINKER:-z,noexecstack)

# Both symbol hash tables: glibc's loader reads DT_GNU_HASH from 2.5 on, and
# an older one only DT_HASH, without which it cannot look up a symbol.  The
# shipped objects run on the oldest loaders of their ABI (40 bytes each).
target_link_options(zunmxml_hardening INTERFACE LINKER:--hash-style=both)

# ARMv7-A Linux maps 4 KiB pages, but newer binutils (2.42 on) align 32-bit ARM
# segments to 64 KiB by default, which multiplies a tiny object's size by ten.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm|ARM)" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_link_options(LINKER:-z,max-page-size=4096)
endif()
