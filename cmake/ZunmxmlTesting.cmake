# SPDX-License-Identifier: Apache-2.0
# zunmxml_add_program_test(NAME name TARGET target [PRELOAD library] [ARGS args...])
#
# Registers a test that runs one of the project's programs.  The program is
# named as a target, so a cross build runs it through
# CMAKE_CROSSCOMPILING_EMULATOR; a host build may run it through
# ZUNMXML_TEST_LAUNCHER (valgrind, for one).  PRELOAD loads a library (a
# target's file) before all others, in the program only: qemu-user is told
# with -E, so that the emulator itself loads nothing of the target.
function(zunmxml_add_program_test)
  cmake_parse_arguments(PARSE_ARGV 0 test "" "NAME;TARGET;PRELOAD" "ARGS")
  if(test_PRELOAD)
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${test_NAME}
        COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} -E LD_PRELOAD=${test_PRELOAD}
          $<TARGET_FILE:${test_TARGET}> ${test_ARGS})
    else()
      add_test(NAME ${test_NAME} COMMAND ${test_TARGET} ${test_ARGS})
      set_tests_properties(${test_NAME} PROPERTIES ENVIRONMENT LD_PRELOAD=${test_PRELOAD})
    endif()
  elseif(ZUNMXML_TEST_LAUNCHER AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${test_NAME}
      COMMAND ${ZUNMXML_TEST_LAUNCHER} $<TARGET_FILE:${test_TARGET}> ${test_ARGS})
  else()
    add_test(NAME ${test_NAME} COMMAND ${test_TARGET} ${test_ARGS})
  endif()
endfunction()

# Preloading runs on the host, or under qemu-user; another emulator (a board
# reached over the network, say) may not pass the setting on.
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR MATCHES "qemu-")
  set(ZUNMXML_CAN_PRELOAD ON)
else()
  set(ZUNMXML_CAN_PRELOAD OFF)
endif()
