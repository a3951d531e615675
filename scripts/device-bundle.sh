#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Makes the device bundles (scripts/make-bundle.sh), each in the build root of
# its float ABI (scripts/build-root.sh), so that its conformance program needs
# no newer glibc than the oldest this archive has for that ABI: Debian 11's
# for armhf, Debian 12's for armel.  Each bundle is made twice, in build
# folders of different paths, and must come out byte for byte the same.
#
#   scripts/device-bundle.sh OUT_DIR [hard|soft...]     (default: hard soft)
#
# OUT_DIR is below the project.  Environment: JOBS.
set -eu

[ $# -ge 1 ] || { echo "usage: $0 OUT_DIR [hard|soft...]" >&2; exit 2; }
project=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
case "$out/" in
  "$project"/*) relative=${out#"$project"/} ;;
  *) echo "device-bundle: $out is not below $project" >&2; exit 2 ;;
esac
shift
[ $# -gt 0 ] || set -- hard soft

for abi in "$@"; do
  again="$relative/again/$abi/deeper"
  # Inside the root the project is /src/zunmxml; one entry makes both.
  sh "$project/scripts/build-root.sh" "$abi" env JOBS="${JOBS:-2}" sh -c '
    sh scripts/make-bundle.sh "$1" "$2/build-$1" "$2" && sh scripts/make-bundle.sh "$1" "$3/build-$1" "$3"' \
    make-bundles "$abi" "$relative" "$again"
  for bundle in "$project/$again"/*.tar.gz; do
    if ! cmp "$bundle" "$out/$(basename "$bundle")"; then
      echo "device-bundle: $(basename "$bundle") differs when made again in another folder" >&2
      exit 1
    fi
    echo "device-bundle: $(basename "$bundle") is the same when made again"
  done
done
ls -l "$out"/*.tar.gz
