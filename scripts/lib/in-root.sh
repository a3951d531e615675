#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The one way into a kept Debian root: makes it (scripts/lib/debian-root.sh;
# kept, and made again when its release's archive changes), then runs a
# command of the project in it, with the project mounted at /src/zunmxml,
# its working folder, so that what the command builds lands in the
# project's build/.
#
#   scripts/lib/in-root.sh build|consumer RELEASE ARCH COMMAND [ARG...]
#
# A root is of the build machine's architecture (the host row's) with ARCH (a Debian architecture of targets.txt) as
# multiarch:
#   build     what builds, tests and packages for ARCH: the groups build,
#             sources, packages:ARCH and cross:ARCH of install-deps.sh; for
#             a release that serves no packages of ARCH (targets.txt), build,
#             sources and cross-runtime:ARCH: the release's cross runtime
#   consumer  what a program for ARCH needs beside the packages: the group
#             consumer:ARCH; check-packages installs its packages there,
#             never on the build machine
# The command runs as root in a mount namespace of its own (/proc and /dev
# mounted, nothing left mounted after), with a clean environment, JOBS
# and CMAKE_ARGS passed on, and ZUNMXML_IN_ROOT=1.  Environment: ROOTS_DIR (default
# build/debian/roots).
. "$(dirname "$0")/common.sh"

[ $# -ge 4 ] || usage "build|consumer RELEASE ARCH COMMAND [ARG...]"
kind=$1 release=$2 arch=$3
shift 3
case "$kind" in
  build)    groups="build sources packages:$arch cross:$arch"
            serves "$release" "$arch" || groups="build sources cross-runtime:$arch" ;;
  consumer) groups="consumer:$arch" ;;
  *) usage "build|consumer RELEASE ARCH COMMAND [ARG...]" ;;
esac
root=$(root_dir "$kind" "$release" "$arch")
packages=$(sh "$project/scripts/lib/install-deps.sh" --list $groups)
sh "$project/scripts/lib/install-deps.sh" roots
sh "$project/scripts/lib/debian-root.sh" "$root" "$release" "$(host_arch),$arch" apt $packages

# The arguments, each quoted for the shell inside the root.
command=""
for word in "$@"; do
  command="$command '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done
mkdir -p "$root/src/zunmxml"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
unshare --mount --propagation private -- sh -c '
  mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" && mount --bind "$3" "$1/src/zunmxml" &&
  exec chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive ZUNMXML_IN_ROOT=1 JOBS="$4" CMAKE_ARGS="$5" sh -ec "cd /src/zunmxml && exec$2"' \
  in-root "$root" "$command" "$project" "$jobs" "${CMAKE_ARGS:-}"
