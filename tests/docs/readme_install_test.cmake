# SPDX-License-Identifier: Apache-2.0
# Runs the README's install-and-link commands as they stand: its sh blocks
# marked for it (info string "sh readme_install_test"), in order, in one
# `sh -e`, in a copy of the sources (scripts/lib/copy-sources.sh), with HOME a fresh
# folder and only PATH kept from the environment.  The README's first C
# program is the report.c they build, in the source copy and in app/ (beside
# the README's cmake block as app/CMakeLists.txt).  Both ./report and
# app/build/report must print the README's output block after that program.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -P readme_install_test.cmake
cmake_minimum_required(VERSION 3.18)
include("${CMAKE_CURRENT_LIST_DIR}/DocExamples.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
zunmxml_markdown_blocks("${SOURCE_DIR}/README.md" "${WORK_DIR}/readme_" blocks
  c text cmake "sh readme_install_test")
zunmxml_readme_parts("${blocks}" readme)
set(program "${readme_program}")
set(expected "${readme_expected}")
set(app_cmake "")
if(readme_cmake_files)
  list(GET readme_cmake_files 0 first_cmake)
  file(READ "${first_cmake}" app_cmake)
endif()
set(script "set -e\n")
set(count 0)
foreach(file IN LISTS readme_sh_readme_install_test_files)
  file(READ "${file}" body)
  string(APPEND script "${body}")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0 OR program STREQUAL "" OR expected STREQUAL "" OR app_cmake STREQUAL "")
  message(FATAL_ERROR "README.md: no marked sh block, C program, output block or cmake block found")
endif()

set(copy "${WORK_DIR}/src")
file(MAKE_DIRECTORY "${WORK_DIR}/home")
# Not this build's own folder where it lies in the sources (debhelper builds
# in obj-*): the copy lands there.
set(excludes "")
file(RELATIVE_PATH build_in_source "${SOURCE_DIR}" "${BUILD_DIR}")
if(NOT build_in_source MATCHES "^\\.\\./" AND NOT build_in_source STREQUAL "")
  set(excludes "${build_in_source}")
endif()
execute_process(COMMAND sh "${SOURCE_DIR}/scripts/lib/copy-sources.sh" "${copy}" ${excludes}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not copy ${SOURCE_DIR}")
endif()
# What an engineer who followed the README before has left in the sources
# is made afresh, as the README makes it.
file(REMOVE_RECURSE "${copy}/app" "${copy}/report" "${copy}/report.c")
file(MAKE_DIRECTORY "${copy}/app")
file(WRITE "${copy}/report.c" "${program}")
file(WRITE "${copy}/app/report.c" "${program}")
file(WRITE "${copy}/app/CMakeLists.txt" "${app_cmake}")
file(WRITE "${WORK_DIR}/commands.sh" "${script}")

# The compilers this build uses, for CMake (cc is what the README calls).
execute_process(
  COMMAND env -i "PATH=$ENV{PATH}" "HOME=${WORK_DIR}/home" "CC=${C_COMPILER}" "CXX=${CXX_COMPILER}"
    sh -x "${WORK_DIR}/commands.sh"
  WORKING_DIRECTORY "${copy}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the README's commands failed (status ${status}):\n${err}\n${out}")
endif()

# Each program printed the expected lines, and nothing else on standard output
# but the build tools' own lines.
string(STRIP "${expected}" expected)
string(FIND "${out}" "${expected}" first)
string(FIND "${out}" "${expected}" last REVERSE)
if(first EQUAL -1 OR first EQUAL last)
  message(FATAL_ERROR "the README's two programs did not both print its output:\n${expected}\n"
    "they printed:\n${out}")
endif()
message(STATUS "the README's install and link commands work as written (${count} blocks)")
