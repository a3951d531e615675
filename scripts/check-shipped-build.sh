#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# What users build is what ships, for an ARM target of targets.txt (CI runs
# it for each): the library built exactly as the README's cross-build says
# (its cmake line for the target's toolchain file, read from README.md and
# run as written, but into WORK_DIR/readme), then
#   - against the bundle's object, built the way scripts/lib/make-bundle.sh
#     builds it (cmake -C cmake/ZunmxmlBundle.cmake, the same toolchain
#     file; without the tests, which do not change it), in WORK_DIR/bundle:
#     stripped as a package strips it, the README's is within 3 % of its
#     size, in file bytes and in the bytes it maps;
#   - within make bench's instruction limits: the README build's element_cost
#     (bench/) counted under qemu-arm as make bench counts ARM
#     (scripts/lib/bench-arm.sh: one instruction per translation block,
#     building and freeing N and 2N elements, less the warm-up alone), the
#     library at most 3 % over (a) by hand for the typed constructors and
#     10 % for the formatted one;
#   - with the toolchain file copied alone into a folder of its own under
#     another name (WORK_DIR/elsewhere/team-arm.cmake; WORK_DIR/travel): the
#     library compiles with the README build's flags into the same bytes.
# It prints each build's compile flags for zunmxml.cpp (their build folder
# written BUILD) and the library's stripped size.  Run where the target
# builds (scripts/lib/for-target.sh), as make check-shipped-build runs it.
#
#   scripts/check-shipped-build.sh TARGET WORK_DIR [N]
#
# N: the elements of the smaller count (default 100: the counts are exact,
# and the run's start-up, which is subtracted, costs most of the time).
# Environment: JOBS.
. "$(dirname "$0")/lib/common.sh"

if [ $# -lt 2 ] || [ $# -gt 3 ]; then usage "TARGET WORK_DIR [N]"; fi
target=$1
n=${3:-100}
toolchain=$(fact target "$target" toolchain)
triple=$(fact target "$target" triple)
if [ -z "$(fact target "$target" float_abi)" ] || [ -z "$toolchain" ]; then
  fail "$target is not an ARM target of targets.txt with a toolchain file"
fi
mkdir -p "$2"
work=$(cd "$2" && pwd)
size_percent=3
failures=0
problem() { echo "check-shipped-build: $target: $*" >&2; failures=$((failures + 1)); }

# readme_arguments TOOLCHAIN: the arguments after "cmake -S . -B DIR" of the
# README's one cmake line with that toolchain file.
readme_arguments() {
  pattern=$(printf '%s' "-DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$1" | sed 's/[.]/[.]/g')
  lines=$(sed -n "s|.*cmake -S [.] -B [^ ]* \\([^&']*${pattern}[^&']*\\).*|\\1|p" "$project/README.md")
  [ "$(printf '%s' "$lines" | grep -c .)" -eq 1 ] ||
    fail "README.md has not one 'cmake -S . -B DIR ... -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$1' line: [$lines]"
  printf '%s\n' "$lines" | sed 's/ *$//'
}

# configure_build DIR TARGETS CMAKE_ARG...: a fresh build of those targets;
# where it fails, its log's end, and a non-zero status.
configure_build() {
  dir=$1 targets=$2
  shift 2
  rm -rf "$dir"
  if ! (cd "$project" && cmake -S . -B "$dir" "$@") >"$dir.configure.log" 2>&1; then
    tail -n 30 "$dir.configure.log"
    echo "check-shipped-build: configure failed: cmake -S . -B $dir $*" >&2
    return 1
  fi
  # shellcheck disable=SC2086 # the targets are words
  cmake --build "$dir" --parallel "$jobs" --target $targets >"$dir.build.log" 2>&1 ||
    { tail -n 40 "$dir.build.log"; echo "check-shipped-build: the build of $dir failed" >&2; return 1; }
}

# library_flags DIR: the defines and flags zunmxml.cpp is compiled with.
library_flags() {
  sed -n 's/^CXX_\(DEFINES\|FLAGS\) = //p' "$1/sharedlibs/zunmxml/CMakeFiles/zunmxml.dir/flags.make" |
    tr '\n' ' ' | sed "s|$1|BUILD|g; s/ *$//"
}

# stripped DIR: the library installed and stripped as a package strips it;
# prints its path.
stripped() {
  rm -rf "$1-stage"
  DESTDIR="$1-stage" cmake --install "$1" --prefix / --strip --component runtime >/dev/null ||
    fail "the install of $1 failed"
  find "$1-stage" -name 'libzunmxml.so.1.*.*' -type f | head -n 1
}

mapped_bytes() { "$triple-size" "$1" | awk 'NR == 2 { print $4 }'; }
# within A B PERCENT: A differs from B by at most PERCENT % of B.
within() { awk -v a="$1" -v b="$2" -v p="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= b * p / 100) }'; }

# count_runs PROGRAM COUNTS: each run that per_element reads, counted under
# qemu-arm as scripts/lib/bench-arm.sh counts them, into a file of COUNTS.
runs() {
  for kind in Text Textf Opaque Real Integer; do
    for variant in library checked; do
      for size in "$n" $((2 * n)); do
        for mode in build+free warm; do echo "$kind $variant $size $mode"; done
      done
    done
  done
}
count_runs() {
  one_per_block=-singlestep
  if qemu-arm -h | grep -q -- '-one-insn-per-tb'; then one_per_block=-one-insn-per-tb; fi
  # shellcheck disable=SC2016 # the words are the inner shell's
  runs | xargs -P "$jobs" -L 1 sh -c '
    qemu-arm -L / "$1" -d exec,nochain -D /dev/fd/3 "$2" "$4" "$5" "$6" "$7" 3>&1 >/dev/null 2>&1 |
      grep -c "^Trace" >"$3/$4-$5-$6-$7"' count "$one_per_block" "$1" "$2"
}
# per_element KIND VARIANT: instructions per element, building and freeing:
# the workload of 2N less that of N (each its run less the warm-up alone), by N.
workload() { echo $(($(cat "$counts/$1-$2-$3-build+free") - $(cat "$counts/$1-$2-$3-warm"))); }
per_element() { echo $((($(workload "$1" "$2" $((2 * n))) - $(workload "$1" "$2" "$n")) / n)); }

cd "$project" || exit 1
arguments=$(readme_arguments "$toolchain")
echo "check-shipped-build: $target, as the README says: cmake -S . -B BUILD $arguments"
# shellcheck disable=SC2086 # the README's words, as a shell splits them
configure_build "$work/readme" "zunmxml element_cost" $arguments || fail "the README's build failed"
configure_build "$work/bundle" zunmxml -C "$project/cmake/ZunmxmlBundle.cmake" \
  -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$toolchain" -DBUILD_TESTING=OFF ||
  fail "the bundle's build failed"
for build in readme bundle; do
  echo "  $build: $(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$work/$build/CMakeCache.txt" | sed 's/^$/(none)/'): $(library_flags "$work/$build")"
done
readme_flags=$(library_flags "$work/readme")
for flag in -O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong; do
  case " $readme_flags " in
    *" $flag "*) ;;
    *) problem "the README's build compiles zunmxml.cpp without $flag, as the bundle's is" ;;
  esac
done

# Its file's bytes, whose segments a page alignment pads, and the bytes it
# maps (text, data and bss, as size(1) counts them).
readme_object=$(stripped "$work/readme")
bundle_object=$(stripped "$work/bundle")
for what in file mapped; do
  case "$what" in
    file) readme_bytes=$(wc -c <"$readme_object") bundle_bytes=$(wc -c <"$bundle_object") ;;
    mapped) readme_bytes=$(mapped_bytes "$readme_object") bundle_bytes=$(mapped_bytes "$bundle_object") ;;
  esac
  echo "  stripped, $what: the README's library $readme_bytes bytes, the bundle's $bundle_bytes bytes"
  within "$readme_bytes" "$bundle_bytes" "$size_percent" ||
    problem "the README's library, $readme_bytes bytes stripped ($what), is not within $size_percent % of the bundle's, $bundle_bytes"
done

counts="$work/counts"
rm -rf "$counts" && mkdir -p "$counts"
count_runs "$work/readme/bench/element_cost" "$counts"
echo "  instructions per element, building and freeing (N=$n and $((2 * n)), under qemu-arm):"
for kind in Text Textf Opaque Real Integer; do
  library=$(per_element "$kind" library)
  checked=$(per_element "$kind" checked)
  limit=3
  [ "$kind" != Textf ] || limit=10
  ratio=$(awk -v a="$library" -v b="$checked" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }')
  echo "    $kind: library $library, (a) by hand $checked: $ratio (at most +$limit %)"
  awk -v a="$library" -v b="$checked" -v p="$limit" 'BEGIN { exit !(a <= b * (1 + p / 100)) }' ||
    problem "$kind costs $ratio over (a) by hand, more than $limit %"
done

# The toolchain file alone, elsewhere, under another name.
rm -rf "$work/elsewhere" && mkdir -p "$work/elsewhere"
cp "$project/cmake/toolchains/$toolchain" "$work/elsewhere/team-arm.cmake"
if configure_build "$work/travel" zunmxml -DCMAKE_TOOLCHAIN_FILE="$work/elsewhere/team-arm.cmake" -DBUILD_TESTING=OFF; then
  [ "$(library_flags "$work/travel")" = "$readme_flags" ] ||
    problem "the toolchain file copied alone compiles the library with other flags than the README's build: $(library_flags "$work/travel")"
  cmp -s "$readme_object" "$(stripped "$work/travel")" ||
    problem "the toolchain file copied alone builds another library than the README's"
  echo "  $toolchain copied alone to team-arm.cmake: the same flags, the same library"
else
  problem "the toolchain file copied alone to another folder, as team-arm.cmake, does not build the library"
fi

[ "$failures" -eq 0 ] || fail "$failures problem(s)"
echo "check-shipped-build: $target: the README's build is the shipped object: its flags, its size, within make bench's limits; its toolchain file travels"
