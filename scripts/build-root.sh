#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a command of the project in a kept root (one per ARM float ABI, and one
# to install packages in), with the project mounted at /src/zunmxml, so that
# what the command builds lands in the project's build/:
#   hard  Debian 11 (the oldest glibc this archive has for armhf), amd64 with
#         armhf multiarch: the root of make check-debian, holding what the
#         build, arm and packages groups of install-deps.sh name
#   soft  Debian 12 (the only release whose archive serves armel here), amd64
#         with armel multiarch, holding the build, armel, sources and
#         packages-armel groups:
#         armel's -dev packages would displace the armhf ones on the build
#         machine, so they live in this root only
#   packages  this machine's release, amd64 with armhf multiarch, holding the
#         consumer group: where check-packages installs the packages it built,
#         so that the build machine's own packages stay as they are
#
#   scripts/build-root.sh hard|soft|packages COMMAND [ARG...]    e.g. soft make check-arm ARM_ABI=soft
#
# Environment: ROOTS_DIR (default build/debian/roots).
set -eu

[ $# -ge 2 ] || { echo "usage: $0 hard|soft|packages COMMAND [ARG...]" >&2; exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
roots=${ROOTS_DIR:-$project/build/debian/roots}
case "$1" in
  hard) root="$roots/bullseye" release=bullseye architectures=amd64,armhf groups="build arm packages" ;;
  soft) root="$roots/bookworm-armel" release=bookworm architectures=amd64,armel groups="build armel sources packages-armel" ;;
  packages) release=$(. /etc/os-release && echo "$VERSION_CODENAME")
            root="$roots/$release-packages" architectures=amd64,armhf groups=consumer ;;
  *) echo "build-root: the root is hard, soft or packages, not '$1'" >&2; exit 2 ;;
esac
shift
sh "$project/scripts/install-deps.sh" roots
sh "$project/scripts/debian-root.sh" "$root" "$release" "$architectures" apt \
  $(sh "$project/scripts/install-deps.sh" --list $groups)

# The arguments, each quoted for the shell inside the root.
command=""
for word in "$@"; do
  command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done
sh "$project/scripts/in-root.sh" --bind "$project" /src/zunmxml "$root" "cd /src/zunmxml && exec$command"
