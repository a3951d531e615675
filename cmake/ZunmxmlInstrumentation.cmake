# SPDX-License-Identifier: Apache-2.0
# Checking builds (sanitizers, coverage, fuzzers, a test launcher), and the
# settings every target derives from them.  An instrumented library is not
# the one that ships: the checks of the shipped object itself are left out
# of such builds (ZUNMXML_INSTRUMENTED).
set(ZUNMXML_SANITIZE "" CACHE STRING
  "Build everything with these sanitizers, e.g. address,undefined or thread")
option(ZUNMXML_COVERAGE "Instrument everything for gcov coverage" OFF)
option(ZUNMXML_BUILD_FUZZERS "Build the libFuzzer programs (clang)" OFF)
set(ZUNMXML_TEST_LAUNCHER "" CACHE STRING
  "Run each test program through this command, e.g. valgrind;--error-exitcode=1")
if(ZUNMXML_SANITIZE)
  add_compile_options(-fsanitize=${ZUNMXML_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${ZUNMXML_SANITIZE})
endif()
if(ZUNMXML_COVERAGE)
  add_compile_options(--coverage -O0 -fprofile-update=atomic)
  add_link_options(--coverage)
endif()
if(ZUNMXML_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
# These sanitizers bring their own allocator, which tests cannot replace.
if(ZUNMXML_SANITIZE MATCHES "address|thread|memory")
  set(ZUNMXML_OWN_ALLOCATOR ON)
else()
  set(ZUNMXML_OWN_ALLOCATOR OFF)
endif()
# Shared objects are linked with -z defs, except where the runtime of an
# instrumentation is linked into executables only (clang's sanitizers).
if(ZUNMXML_SANITIZE OR ZUNMXML_BUILD_FUZZERS)
  set(ZUNMXML_NO_UNDEFINED "")
else()
  set(ZUNMXML_NO_UNDEFINED LINKER:-z,defs)
endif()
if(ZUNMXML_SANITIZE OR ZUNMXML_COVERAGE OR ZUNMXML_BUILD_FUZZERS)
  set(ZUNMXML_INSTRUMENTED ON)
else()
  set(ZUNMXML_INSTRUMENTED OFF)
endif()
