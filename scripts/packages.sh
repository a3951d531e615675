#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Debian packages of every target of targets.txt (or of those given), in
# OUT_DIR/ARCH, each set built twice, the second time in AGAIN_DIR/ARCH/deeper,
# and compared byte for byte (scripts/lib/build-packages.sh): the host's and
# those of ARM targets whose -dev packages sit on this machine here, the
# others in their kept build root (scripts/lib/in-root.sh).
#   scripts/packages.sh OUT_DIR AGAIN_DIR [TARGET...]     (both below the project)
. "$(dirname "$0")/lib/common.sh"
[ $# -ge 2 ] || usage "OUT_DIR AGAIN_DIR [TARGET...]"
out=$1 again=$2
shift 2
[ $# -gt 0 ] || set -- $(names target)
for name in "$@"; do
  use_target "$name"
  if [ "$dev" = machine ]; then
    (cd "$project" && sh scripts/lib/build-packages.sh "$target" "$out/$arch" "$again/$arch/deeper")
  else
    sh "$project/scripts/lib/in-root.sh" build "$dev" "$arch" \
      sh scripts/lib/build-packages.sh "$target" "$out/$arch" "$again/$arch/deeper"
  fi
done
