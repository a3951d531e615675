# SPDX-License-Identifier: Apache-2.0
# Checks the built libzunmxml.so.1.0.0 as a caller's loader and linker see it.
#   cmake -DLIBRARY=... -DREADELF=... -DNM=... -DEXPECTED_NEEDED="a;b"
#         [-DNEEDS_TARGET_LOADER=ON -DTABLE=... -DTARGET=... -DFLOAT_ABI=...
#          -DLIBRARY_ARCHITECTURE=...: the loader of the build's row of
#          targets.txt is needed too (target_row.cmake)]
#         [-DSTRIP=... -DMAX_STRIPPED_BYTES=N] [-DARM_FLOAT_ABI=hard|softfp|soft]
#         [-DBUILD_FIRST=ON -DSOURCE_DIR=... -DWORK_DIR=... -DC_COMPILER=...
#          -DCXX_COMPILER=... -DTOOLCHAIN_FILE=... -DCONFIGURE_ARGS="-Da;-Db"]
#         -P shared_object_test.cmake
set(EXPORTS
  zunmxmlNewElementInteger zunmxmlNewElementOpaque zunmxmlNewElementReal
  zunmxmlNewElementText zunmxmlNewElementTextf)

set(problems "")
macro(problem text)
  string(APPEND problems "  - ${text}\n")
endmacro()

include("${CMAKE_CURRENT_LIST_DIR}/elf_facts.cmake")

# With BUILD_FIRST, LIBRARY is first built from SOURCE_DIR in WORK_DIR, with
# CONFIGURE_ARGS (a second setting of the same sources; see build_library.cmake).
if(BUILD_FIRST)
  include("${CMAKE_CURRENT_LIST_DIR}/build_library.cmake")
  build_library("${WORK_DIR}" ${CONFIGURE_ARGS})
endif()

# The file and its links.
get_filename_component(dir "${LIBRARY}" DIRECTORY)
get_filename_component(file "${LIBRARY}" NAME)
if(NOT file STREQUAL "libzunmxml.so.1.0.0")
  problem("the file is ${file}, not libzunmxml.so.1.0.0")
endif()
foreach(link libzunmxml.so.1 libzunmxml.so)
  if(NOT IS_SYMLINK "${dir}/${link}")
    problem("${link} is not a link beside the library")
  else()
    get_filename_component(target "${dir}/${link}" REALPATH)
    if(NOT target STREQUAL "${dir}/libzunmxml.so.1.0.0")
      problem("${link} does not lead to libzunmxml.so.1.0.0")
    endif()
  endif()
endforeach()

# The dynamic section.
run_or_fail(dynamic ${READELF} -dW "${LIBRARY}")
if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[libzunmxml\\.so\\.1\\]")
  problem("SONAME is not libzunmxml.so.1")
endif()
needed_libraries(needed "${dynamic}")
set(expected_needed ${EXPECTED_NEEDED})
if(NEEDS_TARGET_LOADER)
  include("${CMAKE_CURRENT_LIST_DIR}/target_row.cmake")
  zunmxml_target_row(target)
  if(NOT target_LOADER)
    message(FATAL_ERROR "no row of targets.txt for this build (float ABI '${FLOAT_ABI}'): its loader is not known")
  endif()
  list(APPEND expected_needed ${target_LOADER})
endif()
list(SORT expected_needed)
if(NOT needed STREQUAL expected_needed)
  problem("needs [${needed}], expected [${expected_needed}]")
endif()
foreach(tag INIT FINI INIT_ARRAY FINI_ARRAY PREINIT_ARRAY TEXTREL VERDEF)
  if(dynamic MATCHES "\\(${tag}\\)")
    problem("the dynamic section has ${tag}")
  endif()
endforeach()
if(NOT dynamic MATCHES "BIND_NOW")
  problem("the library is not bound at load (BIND_NOW)")
endif()
hash_table_problems(hash_problems "${dynamic}")
foreach(text IN LISTS hash_problems)
  problem("${text}")
endforeach()

# Hardening the loader sees: read-only relocations, no executable stack.
run_or_fail(segments ${READELF} -lW "${LIBRARY}")
if(NOT segments MATCHES "GNU_RELRO")
  problem("no read-only relocations (GNU_RELRO)")
endif()
if(NOT segments MATCHES "GNU_STACK[^\n]* RW ")
  problem("the stack is not marked non-executable (GNU_STACK RW)")
endif()

# The dynamic symbols.
run_or_fail(defined ${NM} -D --defined-only "${LIBRARY}")
string(REGEX MATCHALL "[^ \n]+\n" defined_names "${defined}")
set(exported "")
foreach(name IN LISTS defined_names)
  string(STRIP "${name}" name)
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
if(NOT exported STREQUAL EXPORTS)
  problem("exports [${exported}], expected exactly the five constructors")
endif()
run_or_fail(undefined ${NM} -D --undefined-only "${LIBRARY}")
if(undefined MATCHES "(_Z|__cxa_|__gxx_|_Unwind_|__aeabi_unwind)")
  problem("the library uses the C++ runtime:\n${undefined}")
endif()

# No data of its own: no writable or thread-local data sections with content.
run_or_fail(sections ${READELF} -SW "${LIBRARY}")
foreach(section .data .bss .tdata .tbss)
  string(REPLACE "." "\\." pattern "${section}")
  if(sections MATCHES "\\] ${pattern} +[A-Z_]+ +[0-9a-f]+ [0-9a-f]+ ([0-9a-f]+)")
    if(NOT CMAKE_MATCH_1 MATCHES "^0+$")
      problem("the library has data in ${section}")
    endif()
  endif()
endforeach()

# The footprint on the device.
if(MAX_STRIPPED_BYTES)
  stripped_bytes(stripped_bytes ${STRIP} "${LIBRARY}")
  if(stripped_bytes GREATER MAX_STRIPPED_BYTES)
    problem("stripped it takes ${stripped_bytes} bytes, more than ${MAX_STRIPPED_BYTES}")
  endif()
  message(STATUS "stripped: ${stripped_bytes} bytes (at most ${MAX_STRIPPED_BYTES})")
endif()

# The target's calling convention, as a loader and a linker read it.
if(ARM_FLOAT_ABI)
  arm_float_abi_problems(abi_problems ${READELF} "${LIBRARY}" ${ARM_FLOAT_ABI})
  foreach(text IN LISTS abi_problems)
    problem("${text}")
  endforeach()
endif()

if(problems)
  message(FATAL_ERROR "${LIBRARY}:\n${problems}")
endif()
message(STATUS "${LIBRARY}: SONAME, links, five exports, needs [${needed}], no load-time code, no data")
