#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The project as a user of another Debian release meets it: in a minimal root
# of each RELEASE (scripts/debian-root.sh, kept below WORK_DIR), a copy of the
# source is checked with that release's compilers, libraries and tools:
#   make check with gcc and with clang, make check-arm (its cross toolchain,
#   qemu-user and libmxml-dev:armhf), and the Debian packages built natively
#   with dpkg-buildpackage (the Build-Depends of the armhf cross build checked
#   too) and checked with its lintian.
# Then the drop-in: the armhf library built on this machine, in a root of
# Debian 11's armhf libc6, libmxml1 and zlib1g only, must pass the
# conformance program built in the bullseye root, run under qemu-arm, with
# every library it loads taken from that root or from this machine's build.
#
#   scripts/check-debian.sh WORK_DIR RELEASE...
#
# Environment: JOBS.  Prints the time of each step at the end.
set -eu

[ $# -ge 2 ] || { echo "usage: $0 WORK_DIR RELEASE..." >&2; exit 2; }
mkdir -p "$1"
work=$(cd "$1" && pwd)
shift
project=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
times="$work/times"
: >"$times"

# What make check, check-arm and the package build need, so that the root has
# all of it before the first run and installs nothing itself.
root_packages=$(sh "$project/scripts/install-deps.sh" --list build arm packages)

# step NAME COMMAND...: runs COMMAND, records how long it took.
step() {
  name=$1
  shift
  printf '\n=== check-debian: %s\n' "$name"
  started=$(date +%s)
  "$@"
  echo "$name $(($(date +%s) - started))" >>"$times"
}

# A copy of the tracked files (or, outside git, of everything but build/).
copy_source() {
  rm -rf "$1"
  mkdir -p "$1"
  if git -C "$project" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$project" ls-files -z --cached --others --exclude-standard |
      (cd "$project" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$1"
  else
    (cd "$project" && tar -cf - --exclude=./build --exclude=./.git .) | tar -xf - -C "$1"
  fi
}

in_root() { sh "$project/scripts/in-root.sh" "$@"; }

check_release() {
  release=$1
  root="$work/roots/$release"
  step "$release: root" sh "$project/scripts/debian-root.sh" "$root" "$release" amd64,armhf apt $root_packages
  copy_source "$root/src/zunmxml"
  step "$release: make check (gcc)" in_root "$root" "cd /src/zunmxml && make check JOBS=$jobs BUILD_DIR=build/gcc"
  step "$release: make check (clang)" in_root "$root" "cd /src/zunmxml && make check JOBS=$jobs BUILD_DIR=build/clang \
    CMAKE_ARGS='-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++'"
  step "$release: make check-arm" in_root "$root" "cd /src/zunmxml && make check-arm JOBS=$jobs ARM_DIR=build/arm"
  step "$release: packages and lintian" in_root "$root" "
    cd /src/zunmxml && rm -f ../*.deb ../*.changes ../*.buildinfo &&
    dpkg-checkbuilddeps -a armhf -P cross && echo 'Build-Depends of the armhf cross build: met' &&
    DEB_BUILD_OPTIONS=parallel=$jobs dpkg-buildpackage -us -uc -b >../dpkg-buildpackage.log 2>&1 ||
      { tail -n 100 ../dpkg-buildpackage.log; exit 1; }
    ls ../*.deb && lintian --version &&
    lintian --fail-on error,warning --tag-display-limit 0 ../*.deb"
}

# Each library the program loads, as the loader of the root sees it, must be
# in the root or in this machine's build: qemu-arm -L takes a file missing
# from the root from this machine's own armhf libraries, silently.
check_loaded_from() {
  root=$1 build=$2 trace=$3
  sed -n 's/.*=> \(\/[^ ]*\) (0x.*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (0x.*/\1/p' "$trace" | sort -u >"$trace.paths"
  [ -s "$trace.paths" ] || { echo "drop-in: the loader named no library" >&2; cat "$trace" >&2; exit 1; }
  grep -q "libzunmxml.so.1 => $build/" "$trace" ||
    { echo "drop-in: libzunmxml.so.1 is not this machine's build" >&2; cat "$trace" >&2; exit 1; }
  while read -r path; do
    case "$path" in
      "$build"/*) where="this machine's build" ;;
      *) [ -e "$root$path" ] || { echo "drop-in: $path is not in the root" >&2; exit 1; }
         where="the bullseye root" ;;
    esac
    echo "  $path: $where"
  done <"$trace.paths"
  grep -q "not found" "$trace" && { echo "drop-in: a library was not found" >&2; cat "$trace" >&2; exit 1; }
  return 0
}

check_drop_in() {
  program="$work/roots/bullseye/src/zunmxml/build/arm/conformance/zunmxml-conformance"
  [ -x "$program" ] || { echo "drop-in: no conformance program built in the bullseye root" >&2; exit 1; }
  build="$work/drop-in-build"
  root="$work/roots/bullseye-armhf"
  cmake -S "$project" -B "$build" -DBUILD_TESTING=OFF -DZUNMXML_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/armv7a-linux-gnueabihf.cmake" >"$work/drop-in-build.log"
  cmake --build "$build" --parallel "$jobs" >>"$work/drop-in-build.log"
  sh "$project/scripts/debian-root.sh" "$root" bullseye armhf extract libc6 libmxml1 zlib1g
  libraries="$build/sharedlibs/zunmxml:$build/support-standin"
  qemu-arm -L "$root" -E LD_LIBRARY_PATH="$libraries" -E LD_TRACE_LOADED_OBJECTS=1 "$program" \
    >"$work/drop-in.trace" 2>&1
  echo "drop-in: libraries loaded"
  check_loaded_from "$root" "$build" "$work/drop-in.trace"
  qemu-arm -L "$root" -E LD_LIBRARY_PATH="$libraries" "$program" | tee "$work/drop-in.tap"
}

for release in "$@"; do
  check_release "$release"
done
case " $* " in
  *" bullseye "*) step "drop-in: this machine's armhf object in a bullseye armhf root" check_drop_in ;;
  *) echo "check-debian: no bullseye root, so no drop-in check" ;;
esac

printf '\n=== check-debian: seconds per step\n'
awk '{ seconds = $NF; $NF = ""; printf "%6d  %s\n", seconds, $0 }' "$times"
