# SPDX-License-Identifier: Apache-2.0
# Builds the library twice, from two copies of the sources in different
# folders, into two different build folders, and requires the same bytes.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DCXX_COMPILER=...
#         -DBUILD_TYPE=... -P reproducible_build_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake")
file(REMOVE_RECURSE "${WORK_DIR}")

# build_copy(<source-copy> <build-dir> <out>): the sources copied as every
# check copies them (scripts/lib/copy-sources.sh), then the library built.
function(build_copy source_copy build_dir out)
  run_or_fail(ignored sh "${SOURCE_DIR}/scripts/lib/copy-sources.sh" "${source_copy}")
  run_or_fail(ignored ${CMAKE_COMMAND} -S "${source_copy}" -B "${build_dir}"
    -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DBUILD_TESTING=OFF -DZUNMXML_BUILD_EXAMPLES=OFF)
  run_or_fail(ignored ${CMAKE_COMMAND} --build "${build_dir}" --target zunmxml)
  set(${out} "${build_dir}/sharedlibs/zunmxml/libzunmxml.so.1.0.0" PARENT_SCOPE)
endfunction()

build_copy("${WORK_DIR}/a/src" "${WORK_DIR}/a/build" first)
build_copy("${WORK_DIR}/other/place/src" "${WORK_DIR}/b-build/deeper" second)

file(SHA256 "${first}" first_hash)
file(SHA256 "${second}" second_hash)
if(NOT first_hash STREQUAL second_hash)
  message(FATAL_ERROR "the two builds differ:\n  ${first}\n  ${second}\n"
    "compare them with: diffoscope or cmp -l")
endif()
message(STATUS "both builds are ${first_hash}")
