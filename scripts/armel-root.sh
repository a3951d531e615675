#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a command of the project in the kept soft-float build root: Debian 12
# (the only release whose archive serves armel here), amd64 with armel
# multiarch, holding what the build, armel and sources groups of
# install-deps.sh name.  armel's -dev packages would displace the armhf ones
# on the build machine, so they live in this root only.  The project is
# mounted at /src/zunmxml, so what the command builds lands in its build/.
#
#   scripts/armel-root.sh COMMAND [ARG...]      e.g. make check-arm ARM_ABI=soft
#
# Environment: ROOTS_DIR (default build/debian/roots).
set -eu

project=$(cd "$(dirname "$0")/.." && pwd)
roots=${ROOTS_DIR:-$project/build/debian/roots}
root="$roots/bookworm-armel"
sh "$project/scripts/install-deps.sh" roots
sh "$project/scripts/debian-root.sh" "$root" bookworm amd64,armel apt \
  $(sh "$project/scripts/install-deps.sh" --list build armel sources)

# The arguments, each quoted for the shell inside the root.
command=""
for word in "$@"; do
  command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done
sh "$project/scripts/in-root.sh" --bind "$project" /src/zunmxml "$root" "cd /src/zunmxml && exec$command"
