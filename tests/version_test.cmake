# SPDX-License-Identifier: Apache-2.0
# One version everywhere: the header's ZUNMXML_VERSION and its numbers, the
# project's VERSION, the releases of NEWS.md ("## VERSION (DATE)", after an
# optional "## Unreleased"), which are those of debian/changelog in the same
# order, the newest being VERSION; the CMake package's version file; and
# zunmxml-conformance --help (run through EMULATOR, when PROGRAM is given).
#   cmake -DSOURCE_DIR=... -DVERSION=... -DPACKAGE_VERSION_FILE=...
#         [-DPROGRAM=... -DEMULATOR=...] -P version_test.cmake
set(problems "")

file(STRINGS "${SOURCE_DIR}/sharedlibs/zunmxml/zunmxml.h" macros REGEX "^#define ZUNMXML_VERSION")
set(header "")
foreach(part MAJOR MINOR PATCH)
  string(REGEX MATCH "#define ZUNMXML_VERSION_${part} ([0-9]+)" ignored "${macros}")
  string(APPEND header "${CMAKE_MATCH_1}.")
endforeach()
string(REGEX REPLACE "\\.$" "" header "${header}")
string(REGEX MATCH "#define ZUNMXML_VERSION \"([^\"]*)\"" ignored "${macros}")
if(NOT CMAKE_MATCH_1 STREQUAL VERSION OR NOT header STREQUAL VERSION)
  list(APPEND problems "zunmxml.h says \"${CMAKE_MATCH_1}\" and ${header}, the project ${VERSION}")
endif()

file(STRINGS "${PACKAGE_VERSION_FILE}" package REGEX "^set\\(PACKAGE_VERSION ")
if(NOT package MATCHES "\"${VERSION}\"")
  list(APPEND problems "the CMake package says ${package}, the project ${VERSION}")
endif()

if(PROGRAM)
  execute_process(COMMAND ${EMULATOR} "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT help MATCHES "\nzunmxml-conformance ${VERSION}, the check of libzunmxml ${VERSION}\n")
    list(APPEND problems "zunmxml-conformance --help (status ${status}) does not say ${VERSION}:\n${help}")
  endif()
endif()

file(STRINGS "${SOURCE_DIR}/NEWS.md" headings REGEX "^## ")
set(news "")
set(at 0)
foreach(heading IN LISTS headings)
  if(heading STREQUAL "## Unreleased")
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "NEWS.md: \"## Unreleased\" is not the first section")
    endif()
  elseif(heading MATCHES "^## ([0-9][0-9.]*) \\([0-9]+-[0-9]+-[0-9]+\\)$")
    list(APPEND news "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "NEWS.md: \"${heading}\" is neither \"## Unreleased\" nor \"## VERSION (YYYY-MM-DD)\"")
  endif()
  math(EXPR at "${at} + 1")
endforeach()

file(STRINGS "${SOURCE_DIR}/debian/changelog" entries REGEX "^[a-z0-9.+-]+ \\(")
set(changelog "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^[^(]*\\(([^)]+)\\).*" "\\1" version "${entry}")
  list(APPEND changelog "${version}")
endforeach()

if(NOT news STREQUAL changelog)
  list(APPEND problems "NEWS.md has the releases [${news}], debian/changelog [${changelog}]")
endif()
list(GET news 0 newest)
if(NOT newest STREQUAL VERSION)
  list(APPEND problems "the newest release of NEWS.md is ${newest}, the project's version ${VERSION}")
endif()
if(problems)
  string(REPLACE ";" "\n" problems "${problems}")
  message(FATAL_ERROR "${problems}")
endif()
message(STATUS "one version, ${VERSION}: the header, NEWS.md and debian/changelog [${news}], "
  "the CMake package, zunmxml-conformance --help")
