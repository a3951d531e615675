# SPDX-License-Identifier: Apache-2.0
# What the checks of built objects read off them.
#   needed_libraries(<out> <readelf -d output>)   the NEEDED entries, sorted
#   stripped_bytes(<out> <strip> <file>)           the size of a stripped copy
include("${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake")

function(needed_libraries out dynamic)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" lines "${dynamic}")
  set(needed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${line}")
    list(APPEND needed "${name}")
  endforeach()
  list(SORT needed)
  set(${out} "${needed}" PARENT_SCOPE)
endfunction()

function(stripped_bytes out strip file)
  set(stripped "${file}.stripped")
  run_or_fail(ignored ${strip} -o "${stripped}" "${file}")
  file(SIZE "${stripped}" bytes)
  file(REMOVE "${stripped}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
