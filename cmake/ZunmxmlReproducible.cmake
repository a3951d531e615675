# SPDX-License-Identifier: Apache-2.0
# zunmxml::reproducible: the same sources give the same bytes wherever they
# and the build folder are; no installed object names a folder of the build
# machine.
add_library(zunmxml_reproducible INTERFACE)
add_library(zunmxml::reproducible ALIAS zunmxml_reproducible)
target_compile_options(zunmxml_reproducible INTERFACE
  "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/="
  "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
