# SPDX-License-Identifier: Apache-2.0
# Writes what a check outside CTest follows of README.md, read as the doc
# tests read it (DocExamples.cmake): each fenced block whose info string is
# INFO, in order, as OUT_DIR/block-N.sh (N from 1), the README's first C
# program as OUT_DIR/report.c and the output block after it as
# OUT_DIR/expected.txt (with -DBLOCKS_ONLY=ON, for a page without the
# program, the blocks alone).
#   cmake -DREADME=... -DINFO=... -DOUT_DIR=... [-DBLOCKS_ONLY=ON] -P readme_blocks.cmake
cmake_minimum_required(VERSION 3.18)
include("${CMAKE_CURRENT_LIST_DIR}/DocExamples.cmake")
file(REMOVE_RECURSE "${OUT_DIR}")
zunmxml_markdown_blocks("${README}" "${OUT_DIR}/readme_" blocks c text "${INFO}")
zunmxml_readme_parts("${blocks}" readme)
string(MAKE_C_IDENTIFIER "${INFO}" kind)
set(count 0)
foreach(file IN LISTS readme_${kind}_files)
  math(EXPR count "${count} + 1")
  configure_file("${file}" "${OUT_DIR}/block-${count}.sh" COPYONLY)
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${README}: no '${INFO}' block found")
endif()
if(BLOCKS_ONLY)
  return()
endif()
if(readme_program STREQUAL "" OR readme_expected STREQUAL "")
  message(FATAL_ERROR "${README}: no C program or output block found")
endif()
file(WRITE "${OUT_DIR}/report.c" "${readme_program}")
file(WRITE "${OUT_DIR}/expected.txt" "${readme_expected}")
