# SPDX-License-Identifier: Apache-2.0
# Installs the build into a scratch prefix, checks what was installed (no
# build-machine paths, DESTDIR, the manual pages), and builds a program
# against it, once through find_package and once through pkg-config, then
# runs both.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=...
#         [-DTOOLCHAIN_FILE=...] [-DEMULATOR=...] [-DLIBRARY_ARCHITECTURE=...]
#         [-DPKG_CONFIG=...] [-DMAN=...] [-DMXML_LIBRARY=... -DMXML_INCLUDE_DIR=...]
#         -DLIBDIR=... -DMANDIR=... -P consumer_install_test.cmake
# MXML_* name the Mini-XML the library was built with, which the consumers
# then use too; a PKG_CONFIG_PATH or LD_LIBRARY_PATH already set (say, to a
# Mini-XML of one's own) is searched after the prefix.
# Without PKG_CONFIG or MAN the parts that need them are left out.
# With PREFIX set (e.g. /usr, where packages put it) nothing is installed
# and the programs are built against what is already there.
include("${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")

if(NOT PREFIX)
  set(PREFIX "${WORK_DIR}/prefix")
  run_or_fail(run_output ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  run_or_fail(run_output ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}" --component standins)

  # Nothing installed may point back into the source or build tree (the
  # scratch prefix itself lies in the build tree, and may be named).
  string(HEX "${PREFIX}" prefix_hex)
  file(GLOB_RECURSE installed LIST_DIRECTORIES false "${PREFIX}/*")
  foreach(file IN LISTS installed)
    if(NOT IS_SYMLINK "${file}")
      file(READ "${file}" content HEX)
      string(REPLACE "${prefix_hex}" "" content "${content}")
      foreach(tree "${BUILD_DIR}" "${SOURCE_DIR}")
        string(HEX "${tree}" tree_hex)
        string(FIND "${content}" "${tree_hex}" at)
        if(NOT at EQUAL -1)
          message(FATAL_ERROR "${file} holds the path ${tree}")
        endif()
      endforeach()
    endif()
  endforeach()

  # The manual pages render without a warning, each of the five names.
  foreach(name Text Textf Opaque Real Integer)
    if(NOT MAN)
      break()
    endif()
    set(page "man3/zunmxmlNewElement${name}.3")
    execute_process(COMMAND ${MAN} --warnings -l "${page}"
      WORKING_DIRECTORY "${PREFIX}/${MANDIR}"
      RESULT_VARIABLE status OUTPUT_VARIABLE rendered ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR NOT rendered MATCHES "zunmxmlNewElementInteger")
      message(FATAL_ERROR "man ${page}: status ${status}\n${warnings}")
    endif()
  endforeach()

  # DESTDIR moves the whole installation below it.
  set(ENV{DESTDIR} "${WORK_DIR}/stage")
  run_or_fail(run_output ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix /opt/zunmxml)
  unset(ENV{DESTDIR})
  if(NOT EXISTS "${WORK_DIR}/stage/opt/zunmxml/include/zunmxml.h")
    message(FATAL_ERROR "DESTDIR was not honoured")
  endif()
endif()

set(mxml_args "")
if(MXML_LIBRARY)
  set(mxml_args "-DMiniXML_INCLUDE_DIR=${MXML_INCLUDE_DIR}" "-DMiniXML_LIBRARY=${MXML_LIBRARY}")
endif()
# Puts `dir` first in the search path held by environment variable `name`.
function(prepend_to_environment name dir)
  if(DEFINED ENV{${name}})
    set(ENV{${name}} "${dir}:$ENV{${name}}")
  else()
    set(ENV{${name}} "${dir}")
  endif()
endfunction()
prepend_to_environment(LD_LIBRARY_PATH "${PREFIX}/${LIBDIR}")
set(toolchain "")
if(TOOLCHAIN_FILE)
  set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
endif()

# find_package(zunmxml)
run_or_fail(run_output ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/consumer" -B "${WORK_DIR}/cmake-build"
  "-DCMAKE_PREFIX_PATH=${PREFIX}" -DCMAKE_C_COMPILER=${C_COMPILER} ${toolchain} ${mxml_args})
run_or_fail(run_output ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-build")
run_or_fail(run_output ${EMULATOR} "${WORK_DIR}/cmake-build/consumer")
message(STATUS "find_package consumer:\n${run_output}")

# pkg-config zunmxml
if(NOT PKG_CONFIG)
  return()
endif()
prepend_to_environment(PKG_CONFIG_PATH "${PREFIX}/${LIBDIR}/pkgconfig")
if(LIBRARY_ARCHITECTURE)
  set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${LIBRARY_ARCHITECTURE}/pkgconfig:/usr/share/pkgconfig")
endif()
run_or_fail(run_output ${PKG_CONFIG} --cflags --libs zunmxml)
separate_arguments(flags UNIX_COMMAND "${run_output}")
separate_arguments(cflags UNIX_COMMAND "${CFLAGS}")
# -rpath-link: a cross linker does not search LD_LIBRARY_PATH for the
# libraries libzunmxml.so itself needs.
run_or_fail(run_output ${C_COMPILER} ${cflags} "${SOURCE_DIR}/tests/consumer/consumer.c" -o "${WORK_DIR}/pkg-config-consumer"
  ${flags} "-Wl,-rpath-link,${PREFIX}/${LIBDIR}")
run_or_fail(run_output ${EMULATOR} "${WORK_DIR}/pkg-config-consumer")
message(STATUS "pkg-config consumer:\n${run_output}")
