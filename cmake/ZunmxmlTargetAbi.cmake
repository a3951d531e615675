# SPDX-License-Identifier: Apache-2.0
# What the checks and the packaging need to know of the target:
#   ZUNMXML_ARM_FLOAT_ABI  for 32-bit ARM, how the compiler passes doubles and
#                          whether it emits FP instructions: hard (VFP
#                          registers), softfp (core registers, VFP inside) or
#                          soft (no FP instruction); empty elsewhere
#   ZUNMXML_TARGET         the row of targets.txt that the build is for (as the
#                          toolchain file names it, else found); empty for a
#                          target the table does not know
#   ZUNMXML_DEBIAN_ARCH    its Debian architecture, for ABI baselines
#   ZUNMXML_TARGET_LOADER  the file name of the dynamic loader its programs name
# On 32-bit ARM they follow from the compiler's own macros, so a vendor's
# toolchain that names no Debian triple is recognised as well.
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

# The target of targets.txt: the one the toolchain file names (the project's
# own do), which the compiler is only checked against; otherwise found among
# the ABI rows (a CPU variant is only ever named), by float ABI on 32-bit ARM
# (softfp passes doubles as soft does), elsewhere by the multiarch triple,
# for a vendor's toolchain file that names none.
include(ZunmxmlTargets)
string(REPLACE "softfp" "soft" _float_abi "${ZUNMXML_ARM_FLOAT_ABI}")
if(ZUNMXML_TARGET)
  zunmxml_table_fact(_named_float_abi target ${ZUNMXML_TARGET} float_abi)
  if(NOT "${_named_float_abi}" STREQUAL "${_float_abi}")
    message(FATAL_ERROR "the toolchain file names the target ${ZUNMXML_TARGET} of targets.txt, whose float "
      "ABI is '${_named_float_abi}', but the compiler's is '${ZUNMXML_ARM_FLOAT_ABI}': its flags do not make "
      "that target")
  endif()
else()
  if(_float_abi)
    zunmxml_table_names(ZUNMXML_TARGET target float_abi ${_float_abi})
  elseif(CMAKE_LIBRARY_ARCHITECTURE)
    zunmxml_table_names(ZUNMXML_TARGET target triple ${CMAKE_LIBRARY_ARCHITECTURE})
  endif()
  set(_abi_rows "")
  foreach(_row IN LISTS ZUNMXML_TARGET)
    zunmxml_table_fact(_variant_of target ${_row} abi)
    if(NOT _variant_of)
      list(APPEND _abi_rows ${_row})
    endif()
  endforeach()
  set(ZUNMXML_TARGET "")
  if(_abi_rows)
    list(GET _abi_rows 0 ZUNMXML_TARGET)
  endif()
endif()
set(ZUNMXML_DEBIAN_ARCH "")
set(ZUNMXML_TARGET_LOADER "")
if(ZUNMXML_TARGET)
  zunmxml_table_fact(ZUNMXML_DEBIAN_ARCH target ${ZUNMXML_TARGET} arch)
  zunmxml_table_fact(ZUNMXML_TARGET_LOADER target ${ZUNMXML_TARGET} loader)
  get_filename_component(ZUNMXML_TARGET_LOADER "${ZUNMXML_TARGET_LOADER}" NAME)
  message(STATUS "target of targets.txt: ${ZUNMXML_TARGET} (${ZUNMXML_DEBIAN_ARCH})")
endif()
