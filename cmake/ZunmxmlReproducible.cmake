# SPDX-License-Identifier: Apache-2.0
# zunmxml::reproducible: the same sources give the same bytes wherever they
# and the build folder are; no installed object names a folder of the build
# machine.  Where the build's own flags map the source folder already (Yocto
# maps its S and B to /usr/src/debug/..., for its -src and -dbg packages;
# dpkg-buildflags the package's folder to "."), theirs stand: ours, coming
# after, would win over them.  A map of another folder, even one above this
# (a copy of the sources built inside a package's build), leaves ours in place.
add_library(zunmxml_reproducible INTERFACE)
add_library(zunmxml::reproducible ALIAS zunmxml_reproducible)

set(_zunmxml_mapped_by_build OFF)
string(REGEX MATCHALL "-f(file|debug|macro)-prefix-map=[^ ]+" _zunmxml_maps
  "$ENV{CPPFLAGS} ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}")
foreach(_map IN LISTS _zunmxml_maps)
  string(REGEX REPLACE "^-f[a-z]+-prefix-map=([^=]*)=.*$" "\\1" _old "${_map}")
  string(REGEX REPLACE "/+$" "" _old "${_old}")
  if(_old STREQUAL PROJECT_SOURCE_DIR)
    set(_zunmxml_mapped_by_build ON)
  endif()
endforeach()

if(NOT _zunmxml_mapped_by_build)
  # The last map that matches a path wins.  Files below the two folders become
  # relative to them; the folders themselves (the compiler's working folder, the
  # build folder's root under Ninja) become ".".
  target_compile_options(zunmxml_reproducible INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=."
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()
