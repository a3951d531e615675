#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The script of the libzunmxml SWUpdate image (its sw-description names it
# of type "shellscript", with the data "FOLDER BUNDLE [OPTION...]").
# SWUpdate runs it before the image's archive is unpacked into FOLDER, and
# after:
#
#   zunmxml-bundle.sh preinst FOLDER BUNDLE [OPTION...]
#       removes the bundles an earlier delivery left in FOLDER
#       (zunmxml-device-*), so that this one is unpacked as it was made
#   zunmxml-bundle.sh postinst FOLDER BUNDLE [OPTION...]
#       runs FOLDER/BUNDLE/install OPTION..., a transaction of its own, and
#       ends with its status: any but 0 makes SWUpdate report the update as
#       failed, and the install has left the library that was in use
#       (7: it rolled itself back; docs/updates.md)
#
# It needs a POSIX shell.
set -u

say() { echo "zunmxml-bundle.sh: $*" >&2; }

[ $# -ge 3 ] || { say "usage: zunmxml-bundle.sh preinst|postinst FOLDER BUNDLE [OPTION...]"; exit 2; }
phase=$1 folder=$2 bundle=$3
shift 3
case "$folder" in
  /?*) ;;
  *) say "the folder must be absolute, not '$folder'"; exit 2 ;;
esac
case "$bundle" in
  zunmxml-device-*) ;;
  *) say "not a device bundle: '$bundle'"; exit 2 ;;
esac

case "$phase" in
  preinst)
    for earlier in "$folder"/zunmxml-device-*; do
      [ ! -e "$earlier" ] || rm -rf "$earlier" || { say "cannot remove $earlier"; exit 8; }
    done ;;
  postinst)
    [ -f "$folder/$bundle/install" ] ||
      { say "$folder/$bundle/install is missing: the image was not unpacked; nothing was changed"; exit 3; }
    sh "$folder/$bundle/install" "$@"
    status=$?
    [ "$status" -eq 0 ] || say "$bundle/install ended with status $status"
    exit "$status" ;;
  *) ;;
esac
exit 0
