# SPDX-License-Identifier: Apache-2.0
# Configures the library with ZUNMXML_SYSROOT_SUPPORT=ON, the device's support
# libraries played by this build's stand-ins (found by name through
# CMAKE_LIBRARY_PATH, as in a sysroot), and requires that the stand-ins are
# not built and that the library records the libraries it was given.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DSUPPORT_DIR=... -DC_COMPILER=...
#         -DCXX_COMPILER=... [-DTOOLCHAIN_FILE=...] -DREADELF=... -P sysroot_support_build_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/build_library.cmake")
build_library("${WORK_DIR}" -DZUNMXML_SYSROOT_SUPPORT=ON "-DCMAKE_LIBRARY_PATH=${SUPPORT_DIR}")
file(GLOB standins "${WORK_DIR}/support-standin/lib*.so*")
if(standins)
  message(FATAL_ERROR "stand-ins were built although the device's libraries were given: ${standins}")
endif()
run_or_fail(dynamic ${READELF} -d "${WORK_DIR}/sharedlibs/zunmxml/libzunmxml.so.1.0.0")
foreach(needed libzuncsock.so.2 libsvctl.so.1)
  if(NOT dynamic MATCHES "\\[${needed}\\]")
    message(FATAL_ERROR "the library does not record ${needed}:\n${dynamic}")
  endif()
endforeach()
message(STATUS "built against the given support libraries, no stand-in built")
file(REMOVE_RECURSE "${WORK_DIR}")
