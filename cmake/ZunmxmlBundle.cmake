# SPDX-License-Identifier: Apache-2.0
# How the device bundle's objects are built, as an initial cache:
#   cmake -C cmake/ZunmxmlBundle.cmake -DCMAKE_TOOLCHAIN_FILE=... (scripts/lib/make-bundle.sh)
# make check-shipped-build builds the library so too, and compares the
# documented builds with it.
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type")
set(ZUNMXML_WERROR ON CACHE BOOL "Treat compiler warnings as errors")
set(ZUNMXML_BUILD_EXAMPLES OFF CACHE BOOL "Build the example programs")
set(ZUNMXML_BUILD_BENCHMARKS OFF CACHE BOOL "Build the benchmarks (Google Benchmark)")
