#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The ARM part of make bench, from the counts of scripts/lib/bench-arm.sh in
# OUT_DIR/arm-TARGET.dat: a table of instructions per element, library
# against (a) by hand checked and (b) unchecked, with the ratios, for each
# ARM target, and the chart OUT_DIR/instructions-arm.svg (bench/instructions-arm.gp).
#   scripts/lib/bench-arm-table.sh OUT_DIR N TARGET...
. "$(dirname "$0")/common.sh"
[ $# -ge 3 ] || usage "OUT_DIR N TARGET..."
out=$1 n=$2
shift 2

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }'; }

echo
echo "| ARM target | constructor | library | (a) by hand, checked | (b) unchecked | library / (a) | library / (b) | price of the checks, (a) / (b) |"
echo "|---|---|---:|---:|---:|---:|---:|---:|"
header="constructor"
for name in "$@"; do
  use_target "$name"
  file="$out/arm-$name.dat"
  [ -s "$file" ] || fail "no counts in $file"
  while read -r kind library checked unchecked; do
    echo "| $name ($arch, $float_abi-float) | $kind | $library | $checked | $unchecked | $(ratio "$library" "$checked") | $(ratio "$library" "$unchecked") | $(ratio "$checked" "$unchecked") |"
  done <"$file"
  header="$header $name-library $name-(a)"
done
echo
echo "Instructions per element on ARM (qemu-arm, one instruction per translation block; N=$n and $((2 * n)) under one parent, warm heap), building + freeing; for Textf, (a) and (b) use mxmlNewTextf."

# One line per constructor: the library and (a) of each target, for the chart.
{
  echo "$header"
  for kind in $(cut -d' ' -f1 "$out/arm-$1.dat"); do
    line=$kind
    for name in "$@"; do
      line="$line $(awk -v k="$kind" '$1 == k { print $2, $3 }' "$out/arm-$name.dat")"
    done
    echo "$line"
  done
} >"$out/instructions-arm.dat"
gnuplot -e "dir='$out'; columns=$((1 + 2 * $#))" "$project/bench/instructions-arm.gp"
echo "bench-arm-table: wrote $out/instructions-arm.svg"
