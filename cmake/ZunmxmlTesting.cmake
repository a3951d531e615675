# SPDX-License-Identifier: Apache-2.0
# zunmxml_add_program_test(NAME name TARGET target [ARGS args...])
#
# Registers a test that runs one of the project's programs.  The program is
# named as a target, so a cross build runs it through
# CMAKE_CROSSCOMPILING_EMULATOR; a host build may run it through
# ZUNMXML_TEST_LAUNCHER (valgrind, for one).
function(zunmxml_add_program_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;TARGET" "ARGS")
  if(ZUNMXML_TEST_LAUNCHER AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${test_NAME}
      COMMAND ${ZUNMXML_TEST_LAUNCHER} $<TARGET_FILE:${test_TARGET}> ${test_ARGS})
  else()
    add_test(NAME ${test_NAME} COMMAND ${test_TARGET} ${test_ARGS})
  endif()
endfunction()
