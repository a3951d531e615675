#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The project as a user of another Debian release meets it: in a kept root of
# each RELEASE (scripts/lib/in-root.sh build RELEASE ARCH, for each ARM
# target whose -dev packages sit on the build machine, targets.txt), with the
# sources mounted, checked with that release's compilers, libraries and tools:
#   make check with clang, make check-arm (its cross toolchain, qemu-user
#   and libmxml-dev of the target), and, for a release that make packages
#   leaves out, the Debian packages built natively
#   (scripts/lib/build-packages.sh), their build running the suite with gcc
#   (the Build-Depends of the cross build checked too), checked with its
#   lintian.  For a release marked "packages", the gcc suite is that of
#   make packages' build in the same root.
# Then the drop-in: the library of the first ARM target whose -dev packages
# sit on this machine, built here, in a root of the
# runtime alone (libc6, libmxml1, zlib1g) of the release that builds that
# target's bundle, must pass the conformance program built in that
# release's root, run under qemu-arm, with every library it loads taken from
# that root or from this machine's build.
#
#   scripts/check-debian.sh WORK_DIR RELEASE...
#
# WORK_DIR is below the project.  Environment: JOBS.  Prints the time of
# each step at the end.
. "$(dirname "$0")/lib/common.sh"

[ $# -ge 2 ] || usage "WORK_DIR RELEASE..."
relative=$(below_project "$1")
work="$project/$relative"
shift

in_root() { sh "$project/scripts/lib/in-root.sh" build "$@"; }

# The gcc suite of a release is its package build's (dh_auto_test runs it,
# with the release's dpkg-buildflags).  A release marked "packages" has its
# packages built, linted and installed by make packages and make
# check-packages, in this same root: they are not built again here.
check_release() {
  release=$1 arm=$2 first=$3
  out="$relative/$release"
  packaged=$(fact release "$release" packages)
  if [ "$first" = yes ]; then
    step "$release: make check (clang)"
    in_root "$release" "$arch" make check BUILD_DIR="$out/clang" \
      CMAKE_ARGS="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
    if [ "$packaged" = yes ]; then
      echo "check-debian: $release's gcc suite and packages are make packages' (targets.txt), not built again here"
    else
      step "$release: packages, their build running the suite (gcc), and lintian"
      in_root "$release" "$arch" sh -c '
      dpkg-checkbuilddeps -a "$2" -P cross && echo "Build-Depends of the $2 cross build: met" &&
      sh scripts/lib/build-packages.sh "$(dpkg --print-architecture)" "$1/pkg" >"$1/packages.log" 2>&1 || { tail -n 100 "$1/packages.log"; exit 1; }
      grep -E "tests passed|Total Test time" "$1/packages.log" &&
      ls "$1"/pkg/*.deb && lintian --version &&
      lintian --fail-on error,warning --tag-display-limit 0 "$1"/pkg/*.deb' check-debian "$out" "$arch"
    fi
  fi
  # Its conformance program is the drop-in's, for the bundle's release.
  step "$release: make check-arm ARM_ABI=$arm"
  in_root "$release" "$arch" make check-arm ARM_ABI="$arm" ARM_DIR="$out/arm-$arm"
}

# Each library the program loads, as the loader of the root sees it, must be
# in the root or in this machine's build: qemu-arm -L takes a file missing
# from the root from this machine's own libraries of that architecture, silently.
check_loaded_from() {
  root=$1 build=$2 trace=$3
  sed -n 's/.*=> \(\/[^ ]*\) (0x.*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (0x.*/\1/p' "$trace" | sort -u >"$trace.paths"
  [ -s "$trace.paths" ] || { cat "$trace" >&2; fail "drop-in: the loader named no library"; }
  grep -q "libzunmxml.so.1 => $build/" "$trace" ||
    { cat "$trace" >&2; fail "drop-in: libzunmxml.so.1 is not this machine's build"; }
  while read -r path; do
    case "$path" in
      "$build"/*) where="this machine's build" ;;
      *) [ -e "$root$path" ] || fail "drop-in: $path is not in the root"
         where="the $(basename "$root") root" ;;
    esac
    echo "  $path: $where"
  done <"$trace.paths"
  if grep -q "not found" "$trace"; then cat "$trace" >&2; fail "drop-in: a library was not found"; fi
}

# The first ARM target whose -dev packages sit on this machine: its object
# is built here.
drop_in_target() { set -- $machine_arms; echo "$1"; }

check_drop_in() {
  use_target "$(drop_in_target)"
  program="$work/$bundle/arm-$target/conformance/zunmxml-conformance"
  [ -x "$program" ] || fail "drop-in: no conformance program built in the $bundle root"
  build="$work/drop-in-build"
  root="$work/roots/$bundle-$arch-runtime"
  cmake -S "$project" -B "$build" -DBUILD_TESTING=OFF -DZUNMXML_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$toolchain" >"$work/drop-in-build.log"
  cmake --build "$build" --parallel "$jobs" >>"$work/drop-in-build.log"
  sh "$project/scripts/lib/debian-root.sh" "$root" "$bundle" "$arch" extract libc6 libmxml1 zlib1g
  libraries="$build/sharedlibs/zunmxml:$build/support-standin"
  qemu-arm -L "$root" -E LD_LIBRARY_PATH="$libraries" -E LD_TRACE_LOADED_OBJECTS=1 "$program" \
    >"$work/drop-in.trace" 2>&1
  echo "drop-in: libraries loaded"
  check_loaded_from "$root" "$build" "$work/drop-in.trace"
  qemu-arm -L "$root" -E LD_LIBRARY_PATH="$libraries" "$program" | tee "$work/drop-in.tap"
}

export ROOTS_DIR="$work/roots"
# The roots first, at once: each is made by one busy core.
machine_arms=$(for arm in $(names target float_abi); do
  [ "$(fact target "$arm" dev)" != machine ] || echo "$arm"; done)
roots=""
for release in "$@"; do
  for arm in $machine_arms; do roots="$roots build:$release:$(fact target "$arm" arch)"; done
done
step "the roots of $*"
make_roots $roots
for release in "$@"; do
  first=yes
  for arm in $machine_arms; do
    use_target "$arm"
    check_release "$release" "$arm" "$first"
    first=no
  done
done
use_target "$(drop_in_target)"
case " $* " in
  *" $bundle "*) step "drop-in: this machine's $arch object in a $bundle $arch root"; check_drop_in ;;
  *) echo "check-debian: no $bundle root, so no drop-in check" ;;
esac
step_times
