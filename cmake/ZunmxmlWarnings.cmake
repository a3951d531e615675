# SPDX-License-Identifier: Apache-2.0
# zunmxml::warnings: the warning set every target of the project builds with.
add_library(zunmxml_warnings INTERFACE)
add_library(zunmxml::warnings ALIAS zunmxml_warnings)
target_compile_options(zunmxml_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow -Wformat=2
  $<$<BOOL:${ZUNMXML_WERROR}>:-Werror>)
