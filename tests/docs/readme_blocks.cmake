# SPDX-License-Identifier: Apache-2.0
# Writes what a check outside CTest follows of README.md, read as the doc
# tests read it (DocExamples.cmake): each fenced block whose info string is
# INFO, in order, as OUT_DIR/block-N.sh (N from 1), the README's first C
# program as OUT_DIR/report.c and the output block after it as
# OUT_DIR/expected.txt.
#   cmake -DREADME=... -DINFO=... -DOUT_DIR=... -P readme_blocks.cmake
cmake_minimum_required(VERSION 3.18)
include("${CMAKE_CURRENT_LIST_DIR}/DocExamples.cmake")
file(REMOVE_RECURSE "${OUT_DIR}")
zunmxml_markdown_blocks("${README}" "${OUT_DIR}/readme_" blocks c text "${INFO}")
set(count 0)
set(program "")
set(expected "")
list(LENGTH blocks length)
foreach(at RANGE 0 ${length} 3)
  if(at EQUAL length)
    break()
  endif()
  math(EXPR kind_at "${at} + 1")
  math(EXPR file_at "${at} + 2")
  list(GET blocks ${kind_at} kind)
  list(GET blocks ${file_at} file)
  file(READ "${file}" body)
  if(kind STREQUAL "c" AND program STREQUAL "" AND body MATCHES "[ \n]main\\(")
    set(program "${body}")
    file(WRITE "${OUT_DIR}/report.c" "${body}")
  elseif(kind STREQUAL "text" AND NOT program STREQUAL "" AND expected STREQUAL "")
    set(expected "${body}")
    file(WRITE "${OUT_DIR}/expected.txt" "${body}")
  elseif(kind STREQUAL INFO)
    math(EXPR count "${count} + 1")
    file(WRITE "${OUT_DIR}/block-${count}.sh" "${body}")
  endif()
endforeach()
if(count EQUAL 0 OR program STREQUAL "" OR expected STREQUAL "")
  message(FATAL_ERROR "${README}: no '${INFO}' block, C program or output block found")
endif()
