# SPDX-License-Identifier: Apache-2.0
# The facts of targets.txt for CMake, through its one reader (scripts/lib/table.sh):
#   zunmxml_table_fact(<out> <kind> <name> <column>)     a field (empty for "-")
#   zunmxml_table_names(<out> <kind> [<column> <value>])  the rows' names, a list
# Toolchain files include it by path, so it assumes nothing of the project.
get_filename_component(_zunmxml_table_reader "${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/table.sh" ABSOLUTE)

function(_zunmxml_table out)
  execute_process(COMMAND sh "${_zunmxml_table_reader}" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE value ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "targets.txt: ${error}")
  endif()
  string(STRIP "${value}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(zunmxml_table_fact out kind name column)
  _zunmxml_table(value get ${kind} ${name} ${column})
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(zunmxml_table_names out kind)
  _zunmxml_table(value names ${kind} ${ARGN})
  string(REPLACE "\n" ";" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
