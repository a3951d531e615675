#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Copies the source tree, as git would commit it (outside git: everything but
# build/ and .git), into DEST, emptied first; for the CMake checks that build
# a copy of the sources.  EXCLUDED are folders relative to the tree.
#   scripts/lib/copy-sources.sh DEST [EXCLUDED...]
. "$(dirname "$0")/common.sh"
[ $# -ge 1 ] || usage "DEST [EXCLUDED...]"
copy_sources "$@"
