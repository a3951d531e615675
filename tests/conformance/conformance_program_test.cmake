# SPDX-License-Identifier: Apache-2.0
# zunmxml-conformance needs nothing a device may lack: no C++ runtime; with
# MAX_STRIPPED_BYTES, it is small once stripped; with ARM_FLOAT_ABI, it is
# built for that float ABI (soft: no FP instruction, for cores without an FPU).
#   cmake -DPROGRAM=... -DREADELF=... [-DSTRIP=... -DMAX_STRIPPED_BYTES=N]
#         [-DARM_FLOAT_ABI=hard|softfp|soft] -P conformance_program_test.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../elf_facts.cmake")
run_or_fail(dynamic ${READELF} -dW "${PROGRAM}")
needed_libraries(needed "${dynamic}")
if(needed MATCHES "libstdc\\+\\+|libgcc_s")
  message(FATAL_ERROR "${PROGRAM} needs the C++ runtime: [${needed}]")
endif()
hash_table_problems(hash_problems "${dynamic}")
if(hash_problems)
  string(REPLACE ";" "\n" hash_problems "${hash_problems}")
  message(FATAL_ERROR "${PROGRAM}:\n${hash_problems}")
endif()
if(ARM_FLOAT_ABI)
  arm_float_abi_problems(abi_problems ${READELF} "${PROGRAM}" ${ARM_FLOAT_ABI})
  if(abi_problems)
    string(REPLACE ";" "\n" abi_problems "${abi_problems}")
    message(FATAL_ERROR "${PROGRAM}:\n${abi_problems}")
  endif()
endif()
if(MAX_STRIPPED_BYTES)
  stripped_bytes(bytes ${STRIP} "${PROGRAM}")
  if(bytes GREATER MAX_STRIPPED_BYTES)
    message(FATAL_ERROR "stripped it takes ${bytes} bytes, more than ${MAX_STRIPPED_BYTES}")
  endif()
  message(STATUS "stripped: ${bytes} bytes (at most ${MAX_STRIPPED_BYTES})")
endif()
message(STATUS "${PROGRAM}: needs [${needed}]")
