# SPDX-License-Identifier: Apache-2.0
# run_or_fail(<out-var> <command> [<arg>...])
# Runs the command; on failure stops the script with the command and all it
# printed.  Stores what it printed on standard output in <out-var>.
function(run_or_fail out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}\n${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
