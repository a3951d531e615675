# SPDX-License-Identifier: Apache-2.0
# What the checks of built objects read off them.
#   needed_libraries(<out> <readelf -d output>)   the NEEDED entries, sorted
#   stripped_bytes(<out> <strip> <file>)           the size of a stripped copy
#   elf_header_facts(<out> <readelf> <file>)       class, machine and flags of the ELF header
#   arm_float_abi_problems(<out> <readelf> <file> hard|softfp|soft)
#                                                  how a 32-bit ARM file differs from that ABI
include("${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake")

function(needed_libraries out dynamic)
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" lines "${dynamic}")
  set(needed "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${line}")
    list(APPEND needed "${name}")
  endforeach()
  list(SORT needed)
  set(${out} "${needed}" PARENT_SCOPE)
endfunction()

function(stripped_bytes out strip file)
  set(stripped "${file}.stripped")
  run_or_fail(ignored ${strip} -o "${stripped}" "${file}")
  file(SIZE "${stripped}" bytes)
  file(REMOVE "${stripped}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

# The lines of the ELF header that say which loader can take the file: class,
# machine, and the flags (for 32-bit ARM, the EABI version and float ABI).
function(elf_header_facts out readelf file)
  run_or_fail(header ${readelf} -hW "${file}")
  set(facts "")
  foreach(field Class Machine Flags)
    if(header MATCHES "\n *${field}: *([^\n]*)")
      string(STRIP "${CMAKE_MATCH_1}" value)
      string(APPEND facts "${field}: ${value}\n")
    endif()
  endforeach()
  set(${out} "${facts}" PARENT_SCOPE)
endfunction()

# The float ABI in the ELF header and in the build attributes.  A soft build
# holds no FP instruction at all, so that it runs on cores without an FPU.
function(arm_float_abi_problems out readelf file abi)
  run_or_fail(header ${readelf} -h "${file}")
  run_or_fail(attributes ${readelf} -A "${file}")
  set(found "")
  if(NOT attributes MATCHES "Tag_CPU_arch: v7\n")
    list(APPEND found "not built for ARMv7:\n${attributes}")
  endif()
  if(abi STREQUAL "hard")
    set(header_flag "hard-float ABI")
  else()
    set(header_flag "soft-float ABI")
  endif()
  if(NOT header MATCHES "Flags:[^\n]*Version5 EABI, ${header_flag}")
    list(APPEND found "the ELF header does not say ${header_flag}:\n${header}")
  endif()
  if(abi STREQUAL "hard" AND NOT attributes MATCHES "Tag_ABI_VFP_args: VFP registers")
    list(APPEND found "a hard-float build that does not pass arguments in VFP registers:\n${attributes}")
  elseif(NOT abi STREQUAL "hard" AND attributes MATCHES "Tag_ABI_VFP_args")
    list(APPEND found "a ${abi} build with a VFP argument attribute:\n${attributes}")
  endif()
  if(abi STREQUAL "soft" AND attributes MATCHES "Tag_(FP_arch|Advanced_SIMD_arch|FP_HP_extension)")
    list(APPEND found "a soft-float build that may use FP instructions:\n${attributes}")
  elseif(NOT abi STREQUAL "soft" AND NOT attributes MATCHES "Tag_FP_arch")
    list(APPEND found "a ${abi} build without an FP architecture attribute:\n${attributes}")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
