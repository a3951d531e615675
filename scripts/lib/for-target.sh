#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a command of the project where a target of targets.txt builds: here,
# its cross toolchain, qemu-user and -dev packages installed first
# (install-deps.sh build sources cross:TARGET; the build machine's own
# target needs no cross group), or, for a target whose -dev
# packages live in a kept root (its dev column names a release), in that
# root (scripts/lib/in-root.sh build), whose packages are those groups.
# Inside a root it runs as it is.  The one place that rule is applied.
#
#   scripts/lib/for-target.sh TARGET COMMAND [ARG...]
#
# Environment: JOBS and CMAKE_ARGS, passed on.  With PLAN=1 it only says
# where it would run what.
. "$(dirname "$0")/common.sh"

[ $# -ge 2 ] || usage "TARGET COMMAND [ARG...]"
use_target "$1"
shift
if planning; then
  where="here"
  [ "$dev" = machine ] || where="in the Debian $dev $arch root"
  echo "plan: for $target, $where: $*"
  exit 0
elif [ "${ZUNMXML_IN_ROOT:-}" = 1 ]; then
  exec "$@"
elif [ "$dev" = machine ]; then
  sh "$project/scripts/lib/install-deps.sh" build sources ${toolchain:+"cross:$target"}
  cd "$project" && exec "$@"
fi
exec sh "$project/scripts/lib/in-root.sh" build "$dev" "$arch" "$@"
