# SPDX-License-Identifier: Apache-2.0
# FindMiniXML takes a Mini-XML by what it has, not by its version number:
# a fake release that says 2.6 and has every function is taken; one that
# lacks mxmlGetOpaque stops configure naming the function and the release;
# one that says 4 is refused as Mini-XML 4 (libmxml4).  The release reported
# is the mxml.pc's where there is one, and a library that cannot be linked is
# reported as such, not as lacking a function.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -P find_minixml_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../run_or_fail.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

# fake_release(<name> <major> <minor> [<define>]) -> a folder with mxml.h and libmxml.so
function(fake_release name major minor)
  set(dir "${WORK_DIR}/${name}")
  file(MAKE_DIRECTORY "${dir}")
  file(WRITE "${dir}/mxml.h" "
#define MXML_MAJOR_VERSION ${major}
#define MXML_MINOR_VERSION ${minor}
#define MXML_NO_PARENT 0
typedef struct fake_node mxml_node_t;
mxml_node_t *mxmlNewElement(mxml_node_t *parent, const char *name);
mxml_node_t *mxmlNewText(mxml_node_t *parent, int whitespace, const char *string);
mxml_node_t *mxmlNewOpaque(mxml_node_t *parent, const char *opaque);
mxml_node_t *mxmlNewReal(mxml_node_t *parent, double real);
mxml_node_t *mxmlNewInteger(mxml_node_t *parent, int integer);
void mxmlAdd(mxml_node_t *parent, int where, mxml_node_t *child, mxml_node_t *node);
void mxmlDelete(mxml_node_t *node);
const char *mxmlGetElement(mxml_node_t *node);
const char *mxmlGetText(mxml_node_t *node, int *whitespace);
const char *mxmlGetOpaque(mxml_node_t *node);
")
  run_or_fail(ignored ${C_COMPILER} -shared -fPIC ${ARGN} -I "${dir}" -Wl,-soname,libmxml.so.1
    -o "${dir}/libmxml.so" "${CMAKE_CURRENT_LIST_DIR}/fake_mxml.c")
endfunction()

# probe(<name> <expect: pass|fail> <pattern>)
function(probe name expect pattern)
  execute_process(COMMAND ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}" -B "${WORK_DIR}/${name}/probe"
      -DCMAKE_C_COMPILER=${C_COMPILER} "-DZUNMXML_CMAKE_DIR=${SOURCE_DIR}/cmake"
      "-DMiniXML_INCLUDE_DIR=${WORK_DIR}/${name}" "-DMiniXML_LIBRARY=${WORK_DIR}/${name}/libmxml.so"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(all "${out}${err}")
  string(REGEX REPLACE "[ \t\n]+" " " all_flat "${all}")
  if((expect STREQUAL "pass") AND NOT status EQUAL 0)
    message(FATAL_ERROR "${name}: configure failed:\n${all}")
  elseif((expect STREQUAL "fail") AND status EQUAL 0)
    message(FATAL_ERROR "${name}: configure passed, expected it to stop:\n${all}")
  endif()
  if(NOT all_flat MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: expected the output to say '${pattern}':\n${all}")
  endif()
  message(STATUS "${name}: ${expect}, as expected")
endfunction()

fake_release(complete 2 6)
probe(complete pass "Mini-XML 2\\.6, as its mxml\\.h says.*probe: found Mini-XML 2\\.6")
# The header's macros lag behind the release; the mxml.pc beside the library
# tells it.
fake_release(header_lags 3 2)
file(WRITE "${WORK_DIR}/header_lags/pkgconfig/mxml.pc" "Name: Mini-XML\nVersion: 3.3.1\n")
probe(header_lags pass "Mini-XML 3\\.3\\.1, as mxml\\.pc says.*probe: found Mini-XML 3\\.3\\.1")
# A library that cannot be linked is not a library without functions.
fake_release(unlinkable 3 1 -DNEEDS_ABSENT_PLATFORM)
probe(unlinkable fail "linking a program against .*libmxml\\.so failed.* reasons are in .*CMake(Error\\.log|ConfigureLog\\.yaml)")
fake_release(no_get_opaque 2 6 -DWITHOUT_GET_OPAQUE)
probe(no_get_opaque fail "Mini-XML 2\\.6 .* has no mxmlGetOpaque\\(\\)")
fake_release(four 4 0)
probe(four fail "Mini-XML 4\\.0 \\(libmxml4")
