# SPDX-License-Identifier: Apache-2.0
# Prints facts of an ELF file for the shell, "fact: value" a line, as the
# checks read them (tests/elf_facts.cmake, elf_fact).
#   cmake -DREADELF=readelf -DFILE=... -DFACTS="fact fact..." -P scripts/lib/elf-facts.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../tests/elf_facts.cmake")
separate_arguments(FACTS)
foreach(fact IN LISTS FACTS)
  elf_fact(value "${READELF}" "${FILE}" ${fact})
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${fact}: ${value}")
endforeach()
