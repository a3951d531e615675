# SPDX-License-Identifier: Apache-2.0
# Compares the built library with the checked-in ABI baseline.  Changes inside
# Mini-XML's own types are left to Mini-XML (abi/mini-xml.abignore): the
# baseline holds 3.x's opaque node, a build against 2.x sees its struct.
#   cmake -DABIDIFF=... -DBASELINE=... -DSUPPRESSIONS=... -DLIBRARY=... -P abi_check.cmake
if(NOT ABIDIFF)
  message(FATAL_ERROR "abidiff not found: install abigail-tools (scripts/install-deps.sh build)")
endif()
execute_process(COMMAND ${ABIDIFF} --no-show-locs --suppressions "${SUPPRESSIONS}" "${BASELINE}" "${LIBRARY}"
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR
    "the ABI of ${LIBRARY} differs from ${BASELINE} (abidiff status ${status}):\n"
    "${report}${err}\n"
    "If this change is intended, it needs a new SOVERSION when it is incompatible; "
    "then record the new ABI with 'make abi-baseline' and commit abi/.")
endif()
message(STATUS "ABI unchanged against ${BASELINE}")
