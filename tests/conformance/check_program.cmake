# SPDX-License-Identifier: Apache-2.0
# zunmxml-conformance needs nothing a device may lack: no C++ runtime, and,
# with MAX_STRIPPED_BYTES, it is small once stripped.
#   cmake -DPROGRAM=... -DREADELF=... [-DSTRIP=... -DMAX_STRIPPED_BYTES=N] -P check_program.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../elf_facts.cmake")
run_or_fail(dynamic ${READELF} -dW "${PROGRAM}")
needed_libraries(needed "${dynamic}")
if(needed MATCHES "libstdc\\+\\+|libgcc_s")
  message(FATAL_ERROR "${PROGRAM} needs the C++ runtime: [${needed}]")
endif()
if(MAX_STRIPPED_BYTES)
  stripped_bytes(bytes ${STRIP} "${PROGRAM}")
  if(bytes GREATER MAX_STRIPPED_BYTES)
    message(FATAL_ERROR "stripped it takes ${bytes} bytes, more than ${MAX_STRIPPED_BYTES}")
  endif()
  message(STATUS "stripped: ${bytes} bytes (at most ${MAX_STRIPPED_BYTES})")
endif()
message(STATUS "${PROGRAM}: needs [${needed}]")
