# SPDX-License-Identifier: Apache-2.0
# Runs zunmxml-conformance with the libraries of LIBRARY_PATH loaded first
# (a faulty libzunmxml, or other support libraries) and requires that it
# passes, or, with EXPECT_NOT_OK, that it fails that check and exits non-zero.
#   cmake -DPROGRAM=... [-DEMULATOR=...] [-DLIBRARY_PATH=...] [-DEXPECT_NOT_OK=check]
#         -P run_conformance.cmake
if(LIBRARY_PATH)
  set(ENV{LD_LIBRARY_PATH} "${LIBRARY_PATH}")
endif()
execute_process(COMMAND ${EMULATOR} "${PROGRAM}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "exit ${status}\n${output}${errors}")
if(EXPECT_NOT_OK)
  if(status EQUAL 0 OR NOT output MATCHES "\nnot ok [0-9]+ - ${EXPECT_NOT_OK}\n")
    message(FATAL_ERROR "expected 'not ok ... - ${EXPECT_NOT_OK}' and a non-zero exit")
  endif()
elseif(NOT status EQUAL 0 OR NOT output MATCHES "\n[0-9]+ passed, 0 failed\n$")
  message(FATAL_ERROR "expected every check to pass")
endif()
