# SPDX-License-Identifier: Apache-2.0
# Compiles SOURCE, which passes an int for "%s", and requires the compiler to
# reject it as a format error.
set(include_flags "")
foreach(dir IN LISTS INCLUDES)
  list(APPEND include_flags "-I${dir}")
endforeach()
execute_process(
  COMMAND ${COMPILER} ${include_flags} -fsyntax-only -Werror=format "${SOURCE}"
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "a mismatched zunmxmlNewElementTextf argument compiled: the printf attribute is missing")
endif()
if(NOT err MATCHES "-W(error=)?format")
  message(FATAL_ERROR "the compiler failed for another reason than the format check:\n${err}")
endif()
message(STATUS "rejected as expected: ${err}")
