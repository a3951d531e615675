#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Instructions per element on ARM, counted under qemu-arm one instruction per
# translation block (each line of its exec log is one instruction executed),
# for the library and the same job by hand, (a) checked and (b) unchecked
# (bench/workloads.h): the element_cost program of an ARM build, run whole,
# building and freeing N and 2N elements under one parent, less the warm-up
# run alone, so that start-up, the dynamic loader and the warm-up drop out;
# the difference divided by N.  The same binary and inputs give the same
# counts.  What this leaves out: a kernel helper (the TLS and atomic helpers
# of the vector page) counts as one instruction, and memcpy's variant is the
# one glibc picks for the core qemu emulates.
# element_cost is built first in BUILD_DIR (Release, for TARGET, with its
# toolchain file); run where the target builds (scripts/lib/for-target.sh).
# Writes DAT: one line per constructor, name, library, (a), (b).
#   scripts/lib/bench-arm.sh TARGET BUILD_DIR DAT [N]
. "$(dirname "$0")/common.sh"
[ $# -ge 3 ] || usage "TARGET BUILD_DIR DAT [N]"
use_target "$1"
build=$2 data=$3 n=${4:-1000}
cd "$project"
cmake -S . -B "$build" -DZUNMXML_WERROR=ON -DCMAKE_TOOLCHAIN_FILE="$project/cmake/toolchains/$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZUNMXML_BUILD_BENCHMARKS=ON
cmake --build "$build" --parallel "$jobs" --target element_cost
program="$build/bench/element_cost"
mkdir -p "$(dirname "$data")"
[ -x "$program" ] || fail "no $program was built"
one_per_block=-singlestep
qemu-arm -h | grep -q -- '-one-insn-per-tb' && one_per_block=-one-insn-per-tb

# Each whole run, KIND VARIANT COUNT MODE, counted in parallel into a file of its own.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
kinds="Text Textf Opaque Real Integer"
variants="library checked unchecked"
for kind in $kinds; do
  for variant in $variants; do
    for size in "$n" $((2 * n)); do
      for mode in build+free warm; do echo "$kind $variant $size $mode"; done
    done
  done
done | xargs -P "$jobs" -L 1 sh -c '
  qemu-arm -L / "$1" -d exec,nochain -D /dev/fd/3 "$2" "$4" "$5" "$6" "$7" 3>&1 >/dev/null 2>&1 |
    grep -c "^Trace" >"$3/$4-$5-$6-$7"' bench-arm "$one_per_block" "$program" "$work"

# The workload of COUNT elements: the whole run less the warm-up alone.
workload() { echo $(( $(cat "$work/$1-$2-$3-build+free") - $(cat "$work/$1-$2-$3-warm") )); }
per_element() {  # KIND VARIANT
  echo $(( ($(workload "$1" "$2" $((2 * n))) - $(workload "$1" "$2" "$n")) / n ))
}

: >"$data"
for kind in $kinds; do
  echo "$kind $(per_element "$kind" library) $(per_element "$kind" checked) $(per_element "$kind" unchecked)" >>"$data"
done
