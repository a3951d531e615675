# SPDX-License-Identifier: Apache-2.0
# Runs an example of the documents; it must exit 0 and, with EXPECTED, print
# exactly what that file holds.
#   cmake -DPROGRAM=... [-DEMULATOR=...] [-DEXPECTED=file] -DWHAT=... -P run_example.cmake
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "${WHAT}: exit ${status}\n${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WHAT}: exited with ${status}")
endif()
if(EXPECTED)
  file(READ "${EXPECTED}" expected)
  if(NOT output STREQUAL expected)
    message(FATAL_ERROR "${WHAT} printed\n${output}\nwhere the document shows\n${expected}")
  endif()
endif()
