# SPDX-License-Identifier: Apache-2.0
# zunmxml::reproducible: the same sources give the same bytes wherever they
# and the build folder are; no installed object names a folder of the build
# machine.  Where the build's own flags map paths already (Yocto maps them to
# /usr/src/debug/..., for its -src and -dbg packages; dpkg-buildflags to "."),
# theirs stand: ours, coming after, would win over them.
add_library(zunmxml_reproducible INTERFACE)
add_library(zunmxml::reproducible ALIAS zunmxml_reproducible)
if(NOT "$ENV{CPPFLAGS} ${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-f(file|debug|macro)-prefix-map=")
  # The last map that matches a path wins.  Files below the two folders become
  # relative to them; the folders themselves (the compiler's working folder, the
  # build folder's root under Ninja) become ".".
  target_compile_options(zunmxml_reproducible INTERFACE
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=."
    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
    "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
endif()
