#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Runs a shell command in a root made by scripts/debian-root.sh, with /proc
# and /dev mounted in a mount namespace of its own, so that nothing stays
# mounted, even when the command fails.
#
#   scripts/in-root.sh [--bind DIR MOUNT_POINT] ROOT COMMAND
#
# --bind makes DIR of this machine appear at MOUNT_POINT inside the root
# (created when missing), so that what the command builds lands in DIR.
# The command runs as root with a clean environment and ZUNMXML_IN_ROOT=1.
set -eu

bind_from="" bind_to=""
if [ "${1:-}" = --bind ]; then
  bind_from=$(cd "$2" && pwd) bind_to=$3
  shift 3
fi
[ $# -eq 2 ] || { echo "usage: $0 [--bind DIR MOUNT_POINT] ROOT COMMAND" >&2; exit 2; }
root=$1
[ -d "$root/etc" ] || { echo "in-root: $root is not a root" >&2; exit 2; }
[ -z "$bind_to" ] || mkdir -p "$root$bind_to"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
unshare --mount --propagation private -- sh -c '
  mount -t proc proc "$1/proc" && mount --rbind /dev "$1/dev" &&
  { [ -z "$3" ] || mount --bind "$3" "$1$4"; } &&
  exec chroot "$1" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive ZUNMXML_IN_ROOT=1 sh -ec "$2"' in-root "$root" "$2" "$bind_from" "$bind_to"
