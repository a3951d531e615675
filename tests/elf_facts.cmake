# SPDX-License-Identifier: Apache-2.0
# What the checks of built objects read off them.
#   needed_libraries(<out> <readelf -d output>)   the NEEDED entries, sorted
#   stripped_bytes(<out> <strip> <file>)           the size of a stripped copy
#   elf_header_facts(<out> <readelf> <file>)       class, machine and flags of the ELF header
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

# The lines of the ELF header that say which loader can take the file: class,
# machine, and the flags (for 32-bit ARM, the EABI version and float ABI).
function(elf_header_facts out readelf file)
  run_or_fail(header ${readelf} -hW "${file}")
  set(facts "")
  foreach(field Class Machine Flags)
    if(header MATCHES "\n *${field}: *([^\n]*)")
      string(STRIP "${CMAKE_MATCH_1}" value)
      string(APPEND facts "${field}: ${value}\n")
    endif()
  endforeach()
  set(${out} "${facts}" PARENT_SCOPE)
endfunction()
