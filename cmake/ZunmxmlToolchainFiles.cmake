# SPDX-License-Identifier: Apache-2.0
# The facts in the toolchain files come from targets.txt, their one source
# (read here through scripts/lib/table.sh; the files themselves read
# nothing, so that each works copied alone):
#   - each file a target's toolchain column names is written whole from
#     ZunmxmlDebianCross.cmake.in and the target's row;
#   - the sysroot template, armv7a-linux-gnueabihf-sysroot.cmake, keeps its
#     defaults (the sdk target's triple and flags) between the two lines
#     "# The defaults: ..." and "# (end of the defaults)", rewritten here.
#
#   cmake -P cmake/ZunmxmlToolchainFiles.cmake              writes them (make toolchains)
#   cmake -DCHECK=ON -P cmake/ZunmxmlToolchainFiles.cmake   writes nothing; fails, naming
#       each file that is not what it would write, and any other file in
#       cmake/toolchains/, or one that includes a file or runs a program
cmake_minimum_required(VERSION 3.18)
get_filename_component(_source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(_toolchains "${_source}/cmake/toolchains")
set(_sysroot_template armv7a-linux-gnueabihf-sysroot.cmake)

function(_table out)
  execute_process(COMMAND sh "${_source}/scripts/lib/table.sh" ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE value ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "targets.txt: ${error}")
  endif()
  string(STRIP "${value}" value)
  string(REPLACE "\n" ";" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(_problems "")
# _put(FILE TEXT): FILE (in cmake/toolchains/) is to hold TEXT.
function(_put file text)
  set(path "${_toolchains}/${file}")
  set(old "")
  if(EXISTS "${path}")
    file(READ "${path}" old)
  endif()
  if(old STREQUAL text)
    return()
  endif()
  if(CHECK)
    set(_problems "${_problems}  ${file}: not what targets.txt gives\n" PARENT_SCOPE)
  else()
    file(WRITE "${path}" "${text}")
    message(STATUS "wrote cmake/toolchains/${file}")
  endif()
endfunction()

# The Debian cross targets' files.
file(READ "${CMAKE_CURRENT_LIST_DIR}/ZunmxmlDebianCross.cmake.in" _template)
_table(_rows names target toolchain)
set(_written ${_sysroot_template})
foreach(TARGET IN LISTS _rows)
  _table(TOOLCHAIN get target ${TARGET} toolchain)
  _table(ARCH get target ${TARGET} arch)
  _table(TRIPLE get target ${TARGET} triple)
  _table(FLAGS get target ${TARGET} flags)
  _table(FLOAT_ABI get target ${TARGET} float_abi)
  if(NOT TOOLCHAIN MATCHES "^[A-Za-z0-9._-]+\\.cmake$" OR TOOLCHAIN STREQUAL _sysroot_template)
    message(FATAL_ERROR "targets.txt: the toolchain of ${TARGET}, '${TOOLCHAIN}', is no file name of its own in cmake/toolchains/")
  endif()
  if(TOOLCHAIN IN_LIST _written)
    message(FATAL_ERROR "targets.txt: two targets name the toolchain file ${TOOLCHAIN}")
  endif()
  list(APPEND _written ${TOOLCHAIN})
  string(CONFIGURE "${_template}" _text @ONLY)
  _put(${TOOLCHAIN} "${_text}")
endforeach()

# The sysroot template's defaults: the sdk target's.
_table(_sdk names target sdk yes)
list(LENGTH _sdk _sdk_rows)
if(NOT _sdk_rows EQUAL 1)
  message(FATAL_ERROR "targets.txt: ${_sdk_rows} targets are marked sdk yes, not one: [${_sdk}]")
endif()
_table(_sdk_triple get target ${_sdk} triple)
_table(_sdk_flags get target ${_sdk} flags)
file(READ "${_toolchains}/${_sysroot_template}" _text)
set(_begin "# The defaults: targets.txt's sdk target")
set(_end "# (end of the defaults)")
string(FIND "${_text}" "${_begin}" _at)
string(FIND "${_text}" "${_end}" _end_at)
if(_at LESS 0 OR _end_at LESS _at)
  message(FATAL_ERROR "cmake/toolchains/${_sysroot_template}: no lines '${_begin}' ... '${_end}'")
endif()
string(SUBSTRING "${_text}" 0 ${_at} _head)
string(SUBSTRING "${_text}" ${_end_at} -1 _tail)
_put(${_sysroot_template} "${_head}${_begin}, ${_sdk} (make toolchains writes them).
set(_zunmxml_default_triple ${_sdk_triple})
set(_zunmxml_default_flags \"${_sdk_flags}\")
${_tail}")

# Nothing else in cmake/toolchains/, and none of it reads or runs anything.
file(GLOB _files RELATIVE "${_toolchains}" "${_toolchains}/*")
foreach(_file IN LISTS _files)
  if(NOT _file IN_LIST _written)
    string(APPEND _problems "  ${_file}: no target of targets.txt names it, nor is it the sysroot template\n")
    continue()
  endif()
  file(STRINGS "${_toolchains}/${_file}" _reads
    REGEX "^[ \t]*(include|execute_process|file|find_[a-z]+|configure_file)[ \t]*\\(")
  if(_reads)
    string(APPEND _problems "  ${_file}: reads or runs something, so that a copy does not stand alone: ${_reads}\n")
  endif()
endforeach()

if(_problems)
  message(FATAL_ERROR "cmake/toolchains/:\n${_problems}Run make toolchains (targets.txt is the source), and commit cmake/toolchains/.")
endif()
if(CHECK)
  message(STATUS "cmake/toolchains/: every file is what targets.txt gives, and reads and runs nothing")
endif()
