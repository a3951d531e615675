#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the library and its whole suite against each Mini-XML given, and runs
# the suite: the proof that every release of the libmxml.so.1 series works.
#
#   scripts/check-series.sh WORK_DIR TARGET SOURCE...
#
# Each SOURCE is a Mini-XML source tree or a tarball of one (a release, or a
# firmware team's own build from its board support package), or debian:SUITE
# for the Mini-XML source package of that Debian release, fetched below
# WORK_DIR (scripts/lib/mxml-sources.sh).  Its library alone is built into a
# scratch prefix below WORK_DIR (scripts/lib/build-minixml.sh), then the
# project is configured against exactly that header and library.
# TARGET is a target of targets.txt: the build machine's, or an ARM one, for
# which both are cross-built and the suite runs under qemu-arm.
# Environment: CMAKE_ARGS (extra settings), JOBS.
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 3 ] || usage "WORK_DIR TARGET SOURCE..."
mkdir -p "$1"
work_root=$(cd "$1" && pwd)
use_target "$2"
shift 2
[ -z "$toolchain" ] || toolchain="-DCMAKE_TOOLCHAIN_FILE=$project/cmake/toolchains/$toolchain"
label="$target ($arch)"

release_name() {
  name=$(basename "$1")
  for suffix in .tar.gz .tgz .tar.bz2 .tar.xz .tar; do
    name=${name%"$suffix"}
  done
  echo "$name"
}

# Unpacks or copies SOURCE into DIR: the given tree itself is never built in.
unpack() {
  mkdir -p "$2"
  if [ -d "$1" ]; then
    cp -R "$1/." "$2"
  else
    tar -xf "$1" -C "$2" --strip-components=1
  fi
}

failed=""
for source in "$@"; do
  case "$source" in
    debian:*) suite=${source#debian:}
              source=$(sh "$project/scripts/lib/mxml-sources.sh" "$work_root/debian-sources" "$suite")
              release="$(release_name "$source")-$suite" ;;
    *)        release=$(release_name "$source") ;;
  esac
  work="$work_root/$target-$release"
  prefix="$work/prefix"
  printf '\n=== %s: Mini-XML %s\n' "$label" "$release"
  rm -rf "$work"
  unpack "$source" "$work/mxml"
  sh "$project/scripts/lib/build-minixml.sh" "$work/mxml" "$prefix" "$target"
  # The scratch Mini-XML comes first for pkg-config and for the programs run.
  if PKG_CONFIG_PATH="$prefix/lib/pkgconfig" LD_LIBRARY_PATH="$prefix/lib" sh -c '
       cmake -S "$1" -B "$2" -DZUNMXML_WERROR=ON $3 \
         -DMiniXML_INCLUDE_DIR="$4/include" -DMiniXML_LIBRARY="$4/lib/libmxml.so" $5 &&
       cmake --build "$2" --parallel "$6" &&
       cd "$2" && ctest --no-tests=error --output-on-failure --parallel "$6"' \
       check-series "$project" "$work/build" "$toolchain" "$prefix" "${CMAKE_ARGS:-}" "$jobs"
  then
    echo "=== $label: Mini-XML $release: passed"
  else
    echo "=== $label: Mini-XML $release: FAILED"
    failed="$failed $release"
  fi
done

if [ -n "$failed" ]; then
  fail "$label: failed for Mini-XML$failed"
fi
echo "check-series: $label: passed for every Mini-XML given"
