# SPDX-License-Identifier: Apache-2.0
# build_library(<work-dir> [<cmake-arg>...])
# Configures SOURCE_DIR into <work-dir> (emptied first) with this build's
# compilers (C_COMPILER, CXX_COMPILER) and toolchain file (TOOLCHAIN_FILE,
# may be empty), without tests, example or benchmarks, plus the arguments
# given, and builds all it builds then.  For checks of another
# setting of the same sources.
include("${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake")

function(build_library work_dir)
  file(REMOVE_RECURSE "${work_dir}")
  set(toolchain "")
  if(TOOLCHAIN_FILE)
    set(toolchain "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE}")
  endif()
  run_or_fail(ignored ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${work_dir}" ${toolchain}
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} ${ARGN}
    -DBUILD_TESTING=OFF -DZUNMXML_BUILD_EXAMPLES=OFF -DZUNMXML_BUILD_BENCHMARKS=OFF
    -DZUNMXML_BUILD_CONFORMANCE=OFF)
  run_or_fail(ignored ${CMAKE_COMMAND} --build "${work_dir}")
endfunction()
