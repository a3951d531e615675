# SPDX-License-Identifier: Apache-2.0
# What the checks and the packaging need to know of the target:
#   ZUNMXML_ARM_FLOAT_ABI  for 32-bit ARM, how the compiler passes doubles and
#                          whether it emits FP instructions: hard (VFP
#                          registers), softfp (core registers, VFP inside) or
#                          soft (no FP instruction); empty elsewhere
#   ZUNMXML_DEBIAN_ARCH    the Debian name of the target architecture, for
#                          packages and ABI baselines; empty where there is none
# Both are read off the compiler's own macros, so a vendor's toolchain that
# names no Debian triple is recognised as well.
include(CheckCSourceCompiles)

function(_zunmxml_target_defines out condition)
  set(CMAKE_REQUIRED_QUIET ON)
  check_c_source_compiles("#if !(${condition})\n#error no\n#endif\nint main(void) { return 0; }" ${out})
endfunction()

_zunmxml_target_defines(ZUNMXML_TARGET_ARM32 "defined(__arm__) && !defined(__aarch64__)")
set(ZUNMXML_ARM_FLOAT_ABI "")
if(ZUNMXML_TARGET_ARM32)
  _zunmxml_target_defines(ZUNMXML_TARGET_ARM_PCS_VFP "defined(__ARM_PCS_VFP)")
  _zunmxml_target_defines(ZUNMXML_TARGET_ARM_FP "defined(__ARM_FP)")
  if(ZUNMXML_TARGET_ARM_PCS_VFP)
    set(ZUNMXML_ARM_FLOAT_ABI hard)
  elseif(ZUNMXML_TARGET_ARM_FP)
    set(ZUNMXML_ARM_FLOAT_ABI softfp)
  else()
    set(ZUNMXML_ARM_FLOAT_ABI soft)
  endif()
  message(STATUS "32-bit ARM target, float ABI: ${ZUNMXML_ARM_FLOAT_ABI}")
endif()

if(ZUNMXML_ARM_FLOAT_ABI STREQUAL "hard")
  set(ZUNMXML_DEBIAN_ARCH armhf)
elseif(ZUNMXML_ARM_FLOAT_ABI)
  set(ZUNMXML_DEBIAN_ARCH armel)
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^aarch64")
  set(ZUNMXML_DEBIAN_ARCH arm64)
elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "^x86_64")
  set(ZUNMXML_DEBIAN_ARCH amd64)
else()
  set(ZUNMXML_DEBIAN_ARCH "")
endif()
