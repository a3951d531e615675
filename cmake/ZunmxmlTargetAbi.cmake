# SPDX-License-Identifier: Apache-2.0
# What the checks and the packaging need to know of the target, read off the
# compiler's own macros, so that a vendor's toolchain that names no Debian
# triple is recognised as well.  The build reads no table and runs no script:
#   ZUNMXML_ARM_FLOAT_ABI  for 32-bit ARM, how the compiler passes doubles and
#                          whether it emits FP instructions: hard (VFP
#                          registers), softfp (core registers, VFP inside) or
#                          soft (no FP instruction); empty elsewhere
#   ZUNMXML_TARGET         the row of targets.txt the build is for, where the
#                          toolchain file names it (the project's own do) or
#                          -DZUNMXML_TARGET does (make check-arm); else empty
# What the tests need of that row (its loader, its Debian architecture for
# the ABI baseline) they read when they run (tests/target_row.cmake), which
# finds the row itself where none is named: by float ABI on 32-bit ARM,
# elsewhere by the multiarch triple.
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

if(ZUNMXML_TARGET)
  message(STATUS "target of targets.txt: ${ZUNMXML_TARGET} (as named; the tests read its facts when they run)")
else()
  set(ZUNMXML_TARGET "")
  message(STATUS "target of targets.txt: none named (the tests find it when they run)")
endif()
