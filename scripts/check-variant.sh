#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# A CPU variant flows through everything, shown without building it all: in
# a copy of the tree, the row of docs/platforms.md ("A CPU variant") is
# added and its toolchain file written from it (make toolchains'
# cmake/ZunmxmlToolchainFiles.cmake), as the page says, and then
#   - the copy differs from the tree in those two files alone, and the
#     toolchain files' check passes in it;
#   - CMake configures the variant with its toolchain file: the target it
#     takes is the variant, its flags are the variant's, and the library it
#     builds carries the variant's attributes (NEON's, for the page's row);
#   - debian/rules, cross-building for the variant, takes its toolchain file;
#   - make check-arm, packages, device-bundle and check-boot with PLAN=1
#     name outputs of the variant's own, and every other line they
#     print is the one they print without the variant: the ABI's outputs
#     stay as they are.
#
#   scripts/check-variant.sh WORK_DIR
. "$(dirname "$0")/lib/common.sh"

[ $# -eq 1 ] || usage "WORK_DIR"
mkdir -p "$1"
work=$(cd "$1" && pwd)
tree="$work/tree"
failures=0
failed() { echo "check-variant: FAILED: $*" >&2; failures=$((failures + 1)); }
passed() { echo "check-variant: $*"; }

# The page's blocks, as the doc tests read them.
blocks() {
  cmake -DREADME="$project/docs/platforms.md" -DINFO="$1" -DOUT_DIR="$work/$2" -DBLOCKS_ONLY=ON \
    -P "$project/tests/docs/readme_blocks.cmake" >/dev/null
  cat "$work/$2/block-1.sh"
}
row=$(blocks "text variant_row" row)
field() { echo "$row" | awk -F '|' -v i="$1" '{ v = $i; gsub(/^[ \t]+|[ \t]+$/, "", v); print v }'; }
variant=$(field 2) abi=$(field 3) variant_toolchain=$(field 5)
[ -n "$variant" ] && [ -n "$abi" ] && [ -n "$variant_toolchain" ] || fail "docs/platforms.md's variant row names no variant, ABI or toolchain: $row"

# The copy, with the row after its ABI's and the toolchain files written.
copy_sources "$tree"
awk -v abi="$abi" -v row="$row" '
  { print }
  $1 == "target" && $2 == abi && !done { print row; done = 1 }
  END { if (!done) exit 1 }' FS='[ \t]*[|][ \t]*' "$project/targets.txt" >"$tree/targets.txt" ||
  fail "no row $abi in targets.txt to put the variant after"
cmake -P "$tree/cmake/ZunmxmlToolchainFiles.cmake" | sed "s|$tree|TREE|g"
if cmake -DCHECK=ON -P "$tree/cmake/ZunmxmlToolchainFiles.cmake" >/dev/null; then
  passed "the toolchain files are what the copy's targets.txt gives"
else
  failed "the toolchain files' check fails in the copy"
fi
[ -f "$tree/cmake/toolchains/$variant_toolchain" ] || fail "no $variant_toolchain was written"
changed=$(cd "$work" && diff -rq "$project" tree -x build -x .git 2>&1 | sed "s|$project|TREE|; s|tree/||")
echo "$changed" | sed 's/^/    /'
[ "$(echo "$changed" | wc -l)" -eq 2 ] && echo "$changed" | grep -q "targets.txt and" &&
  echo "$changed" | grep -q "Only in tree/cmake/toolchains: $variant_toolchain\|Only in cmake/toolchains: $variant_toolchain" ||
  failed "the copy differs from the tree in more than the row and the toolchain file"

# CMake: the target the toolchain file names, the flags, the object.
use_target "$abi"
if [ "$dev" = machine ]; then
  build="$work/configure"
  rm -rf "$build"
  cmake -S "$tree" -B "$build" -DBUILD_TESTING=OFF -DZUNMXML_BUILD_EXAMPLES=OFF -DZUNMXML_BUILD_BENCHMARKS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$tree/cmake/toolchains/$variant_toolchain" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the variant does not configure"; }
  grep -q -- "^-- target of targets.txt: $variant " "$work/configure.log" &&
    passed "CMake takes the target $variant" || failed "CMake does not take the target $variant"
  own_flags=$(field 6)
  grep -q -- "^CMAKE_C_FLAGS:STRING=.*$own_flags" "$build/CMakeCache.txt" &&
    passed "its C flags: $(sed -n 's/^CMAKE_C_FLAGS:STRING=//p' "$build/CMakeCache.txt")" ||
    failed "its C flags lack its own, $own_flags"
  cmake --build "$build" --parallel "$jobs" --target zunmxml >"$work/build.log" 2>&1 ||
    { tail -n 30 "$work/build.log"; fail "the variant's library does not build"; }
  attributes=$(readelf -A "$build/sharedlibs/zunmxml/libzunmxml.so.1.0.0")
  case "$own_flags" in
    *neon*) echo "$attributes" | grep -q "Tag_Advanced_SIMD_arch: NEON" &&
              passed "its library: $(echo "$attributes" | grep Tag_Advanced_SIMD_arch | tr -s ' ')" ||
              failed "its library has no NEON attribute" ;;
  esac
else
  echo "check-variant: $abi's -dev packages live in a kept root: CMake not run here (not verified)"
  failures=$((failures + 1))
fi

# debian/rules, cross-building for the variant.
args=$(cd "$tree" && ZUNMXML_TARGET=$variant make -s --no-print-directory -f debian/rules \
  --eval 'zunmxml-configure-args: ; @echo $(CONFIGURE_ARGS)' zunmxml-configure-args DEB_HOST_ARCH="$abi")
case "$args" in
  *"-DCMAKE_TOOLCHAIN_FILE=$tree/cmake/toolchains/$variant_toolchain"*) passed "debian/rules: $args" | sed "s|$tree|TREE|g" ;;
  *) failed "debian/rules does not take the variant's toolchain file: $args" ;;
esac

# plans TREE: what make says it would run and write there, the tree's
# path written TREE.
plans() {
  (
    cd "$1"
    make -s --no-print-directory PLAN=1 check-arm ARM_ABI="$abi"
    [ "$1" = "$project" ] || make -s --no-print-directory PLAN=1 check-arm ARM_ABI="$variant"
    for goal in packages device-bundle check-boot; do
      make -s --no-print-directory DEPS=: PLAN=1 "$goal"
    done
  ) 2>&1 | sed "s|$1|TREE|g"
}

plans "$project" >"$work/plans-without"
plans "$tree" >"$work/plans-with"
grep -v -- "$variant" "$work/plans-with" >"$work/plans-with-others"
if diff -u "$work/plans-without" "$work/plans-with-others" >"$work/plans.diff"; then
  passed "every line of the plans but the variant's is the same as without it ($(wc -l <"$work/plans-without") lines)"
else
  cat "$work/plans.diff"
  failed "the variant changes what is run or written for the other targets"
fi
version=$(project_version)
for wanted in "check-arm.sh $variant build/arm-$variant" "into build/pkg/[a-z]*/$variant\$" \
  "into build/device/zunmxml-device-$version-$variant.tar.gz" "the boot $variant-[a-z]*:.* zunmxml-device-$version-$variant.tar.gz"; do
  if grep -q -- "$wanted" "$work/plans-with"; then
    grep -- "$wanted" "$work/plans-with" | sed 's/^/    /' | sort -u | head -n 4
  else
    failed "no plan line names $wanted"
  fi
done

[ "$failures" -eq 0 ] || fail "$failures check(s) failed or not verified"
passed "the variant $variant of $abi gets outputs of its own, and $abi's stay as they are"
