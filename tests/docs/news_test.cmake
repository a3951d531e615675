# SPDX-License-Identifier: Apache-2.0
# The releases of NEWS.md ("## VERSION (DATE)", after an optional
# "## Unreleased") are those of debian/changelog, in the same order, and the
# newest is the project's version.
#   cmake -DSOURCE_DIR=... -DVERSION=... -P news_test.cmake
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
  message(FATAL_ERROR "NEWS.md has the releases [${news}], debian/changelog [${changelog}]")
endif()
list(GET news 0 newest)
if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "the newest release of NEWS.md is ${newest}, the project's version ${VERSION}")
endif()
message(STATUS "NEWS.md and debian/changelog agree: [${news}], newest ${VERSION}")
