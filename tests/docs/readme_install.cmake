# SPDX-License-Identifier: Apache-2.0
# Runs the README's install-and-link commands as they stand: the sh blocks
# that follow the line "<!-- readme_install_test runs this block as it stands -->",
# in order, in one `sh -e`, in a copy of the sources (no build/, no .git),
# with HOME a fresh folder and only PATH kept from the environment.  The
# README's first C program is the report.c they build, in the source copy
# and in app/ (beside the README's cmake block as app/CMakeLists.txt).
# Each line that ./report and app/build/report print must be the README's
# output block.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -P readme_install.cmake
cmake_minimum_required(VERSION 3.18)
file(READ "${SOURCE_DIR}/README.md" readme)
set(marker "<!-- readme_install_test runs this block as it stands -->")

# block_after(<out> <text> <info>): the body of the first fenced block with
# that info string in <text>, and in <out>_REST what follows it.
function(block_after out text info)
  set(${out} "" PARENT_SCOPE)
  string(FIND "${text}" "\n```${info}\n" at)
  if(at EQUAL -1)
    return()
  endif()
  string(LENGTH "\n```${info}\n" length)
  math(EXPR at "${at} + ${length}")
  string(SUBSTRING "${text}" ${at} -1 rest)
  string(FIND "${rest}" "\n```" end)
  string(SUBSTRING "${rest}" 0 ${end} body)
  math(EXPR end "${end} + 4")
  string(SUBSTRING "${rest}" ${end} -1 rest)
  set(${out} "${body}\n" PARENT_SCOPE)
  set(${out}_REST "${rest}" PARENT_SCOPE)
endfunction()

# The first C block that is a program, and the output block after it.
set(rest "${readme}")
set(program "")
while(NOT program MATCHES "[ \n]main\\(")
  block_after(program "${rest}" c)
  if(program STREQUAL "")
    message(FATAL_ERROR "README.md: no C program")
  endif()
  set(rest "${program_REST}")
endwhile()
block_after(expected "${rest}" text)
block_after(app_cmake "${readme}" cmake)

set(script "set -e\n")
set(rest "${readme}")
set(count 0)
while(TRUE)
  string(FIND "${rest}" "${marker}" at)
  if(at EQUAL -1)
    break()
  endif()
  string(SUBSTRING "${rest}" ${at} -1 rest)
  block_after(commands "${rest}" sh)
  string(APPEND script "${commands}")
  set(rest "${commands_REST}")
  math(EXPR count "${count} + 1")
endwhile()
if(count EQUAL 0 OR expected STREQUAL "" OR app_cmake STREQUAL "")
  message(FATAL_ERROR "README.md: no marked sh block, output block or cmake block found")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
set(copy "${WORK_DIR}/src")
file(MAKE_DIRECTORY "${copy}/app" "${WORK_DIR}/home")
# Not build/, .git, nor this build's own folder where it lies in the sources
# (debhelper builds in obj-*): the copy lands there.
set(excludes --exclude=./build --exclude=./.git)
file(RELATIVE_PATH build_in_source "${SOURCE_DIR}" "${BUILD_DIR}")
if(NOT build_in_source MATCHES "^\\.\\./" AND NOT build_in_source STREQUAL "")
  list(APPEND excludes "--exclude=./${build_in_source}")
endif()
execute_process(
  COMMAND sh -c "from=$1 to=$2; shift 2; tar -C \"$from\" \"$@\" -cf - . | tar -xf - -C \"$to\""
    copy "${SOURCE_DIR}" "${copy}" ${excludes}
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
