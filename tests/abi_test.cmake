# SPDX-License-Identifier: Apache-2.0
# Compares the built library with the checked-in ABI baseline.  Changes inside
# Mini-XML's own types are left to Mini-XML (abi/mini-xml.abignore): the
# baseline holds 3.x's opaque node, a build against 2.x sees its struct.
#
# abidiff compares functions and types, not how they are called: a soft-float
# ARM object and a hard-float one look alike to it.  So the ELF header's
# class, machine and flags (which hold the ARM float ABI) are compared too,
# with the ones recorded beside the baseline (BASELINE with .elf for .abi).
#   cmake -DABIDIFF=... -DREADELF=... -DBASELINE=... -DSUPPRESSIONS=... -DLIBRARY=... -P abi_test.cmake
# or, instead of BASELINE, -DBASELINE_DIR=abi and the build's row of
# targets.txt (-DTABLE=... -DTARGET=... -DFLOAT_ABI=... -DLIBRARY_ARCHITECTURE=...,
# target_row.cmake): the baseline of its architecture.  Where the table has
# no row for the build, or the folder no baseline for its architecture, it
# says "abi_test: not verified".
include("${CMAKE_CURRENT_LIST_DIR}/elf_facts.cmake")

if(NOT BASELINE)
  include("${CMAKE_CURRENT_LIST_DIR}/target_row.cmake")
  zunmxml_target_row(target)
  if(NOT target_ARCH)
    message(STATUS "abi_test: not verified: no row of targets.txt for this build "
      "(float ABI '${FLOAT_ABI}', triple '${LIBRARY_ARCHITECTURE}')")
    return()
  endif()
  set(BASELINE "${BASELINE_DIR}/libzunmxml-${target_ARCH}.abi")
  if(NOT EXISTS "${BASELINE}")
    message(STATUS "abi_test: not verified: no ABI baseline for the architecture '${target_ARCH}' "
      "(the target ${target_ROW}) in ${BASELINE_DIR}: make abi-baseline records it")
    return()
  endif()
endif()

if(NOT ABIDIFF)
  message(FATAL_ERROR "abidiff not found: install abigail-tools (scripts/lib/install-deps.sh build)")
endif()
string(CONCAT how_to_record
  "If this change is intended, it needs a new SOVERSION when it is incompatible, "
  "and the new ABI recorded with 'make abi-baseline' and committed in abi/.")

string(REGEX REPLACE "\\.abi$" ".elf" baseline_header "${BASELINE}")
file(READ "${baseline_header}" expected_header)
elf_header_facts(actual_header ${READELF} "${LIBRARY}")
if(NOT actual_header STREQUAL expected_header)
  message(FATAL_ERROR
    "the ELF header of ${LIBRARY} differs from ${baseline_header} (machine or float ABI):\n"
    "expected:\n${expected_header}found:\n${actual_header}" "${how_to_record}")
endif()

execute_process(COMMAND ${ABIDIFF} --no-show-locs --suppressions "${SUPPRESSIONS}" "${BASELINE}" "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "the ABI of ${LIBRARY} differs from ${BASELINE} (abidiff status ${status}):\n"
    "${report}${err}\n" "${how_to_record}")
endif()
message(STATUS "ABI and ELF header unchanged against ${BASELINE}")
