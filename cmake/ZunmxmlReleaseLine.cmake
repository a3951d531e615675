# SPDX-License-Identifier: Apache-2.0
# ZUNMXML_RELEASE_LINE: the line of the library's releasing call
# (slab_cbcontext_free), which every release of a formatted text must name.
# The tests and the conformance check are built with it; it is read again
# whenever the source changes.
set(_zunmxml_source "${PROJECT_SOURCE_DIR}/sharedlibs/zunmxml/zunmxml.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_zunmxml_source}")
file(STRINGS "${_zunmxml_source}" _zunmxml_lines)
set(_line_number 0)
unset(ZUNMXML_RELEASE_LINE)
foreach(_line IN LISTS _zunmxml_lines)
  math(EXPR _line_number "${_line_number} + 1")
  if(_line MATCHES "slab_cbcontext_free\\(")
    set(ZUNMXML_RELEASE_LINE ${_line_number})
  endif()
endforeach()
if(NOT ZUNMXML_RELEASE_LINE)
  message(FATAL_ERROR "no slab_cbcontext_free() call found in zunmxml.cpp")
endif()
