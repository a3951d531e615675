# SPDX-License-Identifier: Apache-2.0
# Writes the ELF header facts of FILE (see elf_facts.cmake) to OUT, as the
# ABI check reads them beside a baseline.
#   cmake -DREADELF=... -DFILE=... -DOUT=... -P record_elf_header.cmake
include("${CMAKE_CURRENT_LIST_DIR}/elf_facts.cmake")
elf_header_facts(facts ${READELF} "${FILE}")
file(WRITE "${OUT}" "${facts}")
