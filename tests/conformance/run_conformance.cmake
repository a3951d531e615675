# SPDX-License-Identifier: Apache-2.0
# Runs zunmxml-conformance with the libraries of LIBRARY_PATH loaded first
# (a faulty libzunmxml, or other support libraries), and PRELOAD before all
# (a test double of another platform), and requires that it passes, or, with
# EXPECT_NOT_OK, that it fails that check and exits non-zero; with
# EXPECT_KILLED too, that check's process was killed by a signal and every
# other check passed.  With EXPECT_NOTE, a "# " line must match that
# expression too.
#   cmake -DPROGRAM=... [-DEMULATOR=...] [-DLIBRARY_PATH=...] [-DPRELOAD=...]
#         [-DEXPECT_NOT_OK=check [-DEXPECT_KILLED=ON]] [-DEXPECT_NOTE=regex] -P run_conformance.cmake
if(LIBRARY_PATH)
  set(ENV{LD_LIBRARY_PATH} "${LIBRARY_PATH}")
endif()
set(launch ${EMULATOR})
if(PRELOAD AND EMULATOR)
  list(APPEND launch -E "LD_PRELOAD=${PRELOAD}")  # qemu-user: the program's, not qemu's
elseif(PRELOAD)
  set(ENV{LD_PRELOAD} "${PRELOAD}")
endif()
# A hang of a faulty build ends its check within a minute, not five.
execute_process(COMMAND ${launch} "${PROGRAM}" --timeout 60
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "exit ${status}\n${output}${errors}")
if(EXPECT_NOTE AND NOT output MATCHES "\n# [^\n]*${EXPECT_NOTE}")
  message(FATAL_ERROR "expected a '# ' line matching '${EXPECT_NOTE}'")
endif()
if(EXPECT_KILLED)
  if(NOT status EQUAL 1 OR NOT output MATCHES "\nnot ok [0-9]+ - ${EXPECT_NOT_OK} # killed by SIG[A-Z]+\n"
     OR NOT output MATCHES "\n[0-9]+ passed, 1 failed\n$")
    message(FATAL_ERROR "expected 'not ok ... - ${EXPECT_NOT_OK} # killed by SIG...', the other checks passed, exit 1")
  endif()
elseif(EXPECT_NOT_OK)
  if(status EQUAL 0 OR NOT output MATCHES "\nnot ok [0-9]+ - ${EXPECT_NOT_OK}( # [^\n]*)?\n")
    message(FATAL_ERROR "expected 'not ok ... - ${EXPECT_NOT_OK}' and a non-zero exit")
  endif()
elseif(NOT status EQUAL 0 OR NOT output MATCHES "\n[0-9]+ passed, 0 failed\n$")
  message(FATAL_ERROR "expected every check to pass")
endif()
