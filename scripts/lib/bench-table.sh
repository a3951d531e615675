#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Prints, for every constructor, the instructions per element counted by
# callgrind and the allocations and bytes per element, for the library and
# the same job written by hand with Mini-XML (see bench/workloads.h).
# Instructions are the difference between runs of N and 2N elements, divided
# by N, so that set-up costs drop out; they are counted for building only (the
# library's own cost, the stricter ratio) and for building plus freeing.
# Fails when the library misses its targets for building only: at most 3 %
# over (a) for the typed constructors and 10 % for the formatted one, and no
# allocation beyond Mini-XML's own (one temporary for the formatted text).
# With INSTRUCTIONS_DATA set, it also writes there, for the chart, one line
# per constructor: name, library, (a), the library's target.
#   scripts/lib/bench-table.sh BENCH_BUILD_DIR [N]
. "$(dirname "$0")/common.sh"
data=${INSTRUCTIONS_DATA:-/dev/null}
: >"$data"
dir=$1
n=${2:-10000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {  # KIND VARIANT COUNT MODE: callgrind's count of one run, kept in $work
  valgrind --tool=callgrind --toggle-collect=zunmxml_bench_workload \
    --callgrind-out-file="$work/$1-$2-$3-$4.out" "$dir/element_cost" "$1" "$2" "$3" "$4" >/dev/null 2>&1
  awk '/^(summary|totals):/ { print $2; exit }' "$work/$1-$2-$3-$4.out" >"$work/$1-$2-$3-$4"
}
instructions() {  # KIND VARIANT COUNT MODE
  [ -s "$work/$1-$2-$3-$4" ] || count "$@"
  cat "$work/$1-$2-$3-$4"
}
# The runs the tables below read, JOBS at a time: each is single-threaded
# and its count does not depend on what else runs.
running=0
in_background() {
  count "$@" &
  running=$((running + 1))
  [ "$running" -lt "$jobs" ] || { wait; running=0; }
}
for kind in Text Textf Opaque Real Integer; do
  for run in "library build" "checked build" "unchecked build" "attached build" "library build+free" "checked build+free"; do
    for size in "$n" $((2 * n)); do in_background "$kind" ${run% *} "$size" ${run#* }; done
  done
done
for kind in Text Integer; do
  for size in 1000 2000 100000 200000; do in_background "$kind" library "$size" build; done
done
wait

per_element() {  # KIND VARIANT [MODE: build (default) or build+free]
  small=$(instructions "$1" "$2" "$n" "${3:-build}")
  large=$(instructions "$1" "$2" $((2 * n)) "${3:-build}")
  echo $(( (large - small) / n ))
}

allocations() {  # KIND VARIANT -> "allocations bytes" per element, two decimals
  "$dir/element_allocations" "$1" "$2" "$n" |
    awk -v n="$n" '{ printf "%.2f %.1f", $2 / n, $4 / n }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }'; }

missed=""
# within LIBRARY HAND PERCENT: the library costs at most PERCENT more than by hand
within() { awk -v a="$1" -v b="$2" -v p="$3" 'BEGIN { exit !(a <= b * (1 + p / 100)) }'; }

echo "| constructor | library | (a) by hand, checked | (b) unchecked | (c) attached at once | library / (a) | price of the checks, (a) / (b) | building + freeing: library, (a) | library / (a) | allocations / element, library (a) | bytes / element, library (a) |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for kind in Text Textf Opaque Real Integer; do
  library=$(per_element "$kind" library)
  checked=$(per_element "$kind" checked)
  unchecked=$(per_element "$kind" unchecked)
  attached=$(per_element "$kind" attached)
  library_freed=$(per_element "$kind" library build+free)
  checked_freed=$(per_element "$kind" checked build+free)
  set -- $(allocations "$kind" library) $(allocations "$kind" checked)
  echo "| $kind | $library | $checked | $unchecked | $attached | $(ratio "$library" "$checked") | $(ratio "$checked" "$unchecked") | $library_freed $checked_freed | $(ratio "$library_freed" "$checked_freed") | $1 $3 | $2 $4 |"
  target_percent=3
  [ "$kind" != Textf ] || target_percent=10
  awk -v k="$kind" -v a="$library" -v b="$checked" -v p="$target_percent" \
    'BEGIN { printf "%s %d %d %.0f\n", k, a, b, b * (1 + p / 100) }' >>"$data"
  if [ "$kind" = Textf ]; then
    within "$library" "$checked" 10 || missed="$missed $kind:instructions"
    # Mini-XML's own allocations for a text element, plus one temporary.
    text_by_hand=$(allocations Text checked)
    awk -v a="$1" -v m="${text_by_hand%% *}" 'BEGIN { exit !(a <= m + 1) }' || missed="$missed $kind:allocations"
  else
    within "$library" "$checked" 3 || missed="$missed $kind:instructions"
    awk -v a="$1" -v m="$3" 'BEGIN { exit !(a <= m) }' || missed="$missed $kind:allocations"
  fi
done
echo
echo "Instructions per element (callgrind, N=$n and $((2 * n)) under one parent, warm heap), building only unless said; for Textf, (a), (b) and (c) use mxmlNewTextf."

# Appending is constant time: the instructions per element do not grow with
# the number of siblings already there.
echo
echo "| elements under the parent | 1,000 | 10,000 | 100,000 |"
echo "|---|---:|---:|---:|"
for kind in Text Integer; do
  row="| $kind, library, instructions / element"
  for size in 1000 10000 100000; do
    n=$size
    row="$row | $(per_element "$kind" library)"
  done
  echo "$row |"
done

if [ -n "$missed" ]; then
  echo "bench-table: targets missed:$missed" >&2
  exit 1
fi
