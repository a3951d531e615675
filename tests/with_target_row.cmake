# SPDX-License-Identifier: Apache-2.0
# Runs COMMAND with the build's row of targets.txt as its last argument
# (tests/target_row.cmake), and fails as it fails.  Where the table has no row
# for the build, it says so, and the test is skipped: not verified.
#   cmake <ZUNMXML_TARGET_ROW_ARGS> "-DCOMMAND=sh;script;arg" -P with_target_row.cmake
include("${CMAKE_CURRENT_LIST_DIR}/target_row.cmake")
zunmxml_target_row(target)
if(NOT target_ROW)
  message(STATUS "no row of targets.txt for this build (float ABI '${FLOAT_ABI}', "
    "triple '${LIBRARY_ARCHITECTURE}'): not verified")
  return()
endif()
execute_process(COMMAND ${COMMAND} ${target_ROW} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "failed (${status}) for the target ${target_ROW}")
endif()
