# SPDX-License-Identifier: Apache-2.0
# The row of targets.txt a build is for, and the facts the tests need of it,
# read when a test runs (the build itself reads no table):
#   zunmxml_target_row(<prefix>)  sets <prefix>_ROW (empty where the table has
#       no row for the build), <prefix>_ARCH (its Debian architecture: the ABI
#       baseline's) and <prefix>_LOADER (the file name of the loader its
#       programs name)
# from the test's settings (ZUNMXML_TARGET_ROW_ARGS in tests/CMakeLists.txt):
#   TABLE                 scripts/lib/table.sh
#   TARGET                the row the build names (its toolchain file's, or
#                         -DZUNMXML_TARGET), or empty
#   FLOAT_ABI             the compiler's float ABI on 32-bit ARM, else empty
#   LIBRARY_ARCHITECTURE  the compiler's multiarch triple
# A named row must have the compiler's float ABI.  Otherwise the row is the
# first ABI row (a CPU variant is only ever named) of that float ABI (softfp
# passes doubles as soft does) or, for a target that is not 32-bit ARM, of
# that triple.
include("${CMAKE_CURRENT_LIST_DIR}/run_or_fail.cmake")

function(_zunmxml_table out)
  run_or_fail(value sh "${TABLE}" ${ARGN})
  string(STRIP "${value}" value)
  string(REPLACE "\n" ";" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(zunmxml_target_row prefix)
  string(REPLACE "softfp" "soft" float_abi "${FLOAT_ABI}")
  set(row "${TARGET}")
  if(row)
    _zunmxml_table(named_float_abi get target ${row} float_abi)
    if(NOT named_float_abi STREQUAL float_abi)
      message(FATAL_ERROR "the build names the target ${row} of targets.txt, whose float ABI is "
        "'${named_float_abi}', but the compiler's is '${FLOAT_ABI}': its flags do not make that target")
    endif()
  else()
    set(rows "")
    if(float_abi)
      _zunmxml_table(rows names target float_abi ${float_abi})
    elseif(LIBRARY_ARCHITECTURE)
      _zunmxml_table(rows names target triple ${LIBRARY_ARCHITECTURE})
    endif()
    foreach(candidate IN LISTS rows)
      _zunmxml_table(variant_of get target ${candidate} abi)
      if(NOT variant_of)
        set(row ${candidate})
        break()
      endif()
    endforeach()
  endif()
  set(arch "")
  set(loader "")
  if(row)
    _zunmxml_table(arch get target ${row} arch)
    _zunmxml_table(loader get target ${row} loader)
    get_filename_component(loader "${loader}" NAME)
  endif()
  set(${prefix}_ROW "${row}" PARENT_SCOPE)
  set(${prefix}_ARCH "${arch}" PARENT_SCOPE)
  set(${prefix}_LOADER "${loader}" PARENT_SCOPE)
endfunction()
