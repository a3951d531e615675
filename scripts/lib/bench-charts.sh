#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The wall-time pass of the benchmarks, repeated, and the charts of the cost:
#   OUT_DIR/walltime.svg      nanoseconds per element against the number of
#                             elements, log axes, library and (a) by hand per
#                             constructor: the median of the repetitions, with
#                             their min-max spread
#   OUT_DIR/instructions.svg  instructions per element (OUT_DIR/instructions.dat,
#                             written by bench-table.sh), library and (a), with
#                             the library's targets
# and prints the wall times as a table (median, min-max).
#   scripts/lib/bench-charts.sh BENCH_BUILD_DIR OUT_DIR [element_bench arguments...]
# The arguments come after the defaults (5 repetitions, library and (a) only),
# so they may override them.
. "$(dirname "$0")/common.sh"
dir=$1
out=$2
shift 2
charts="$project/bench"
mkdir -p "$out"

"$dir/element_bench" --benchmark_repetitions=5 '--benchmark_filter=/(library|checked)/' \
  --benchmark_out="$out/walltime.csv" --benchmark_out_format=csv "$@"

# One file per workload: elements, then median, min and max ns per element.
rm -f "$out"/walltime-*.dat
awk -F, -v out="$out" '
  /^"/ {
    name = $1; gsub(/"/, "", name)
    if (name ~ /_(mean|median|stddev|cv)$/) next
    split(name, part, "/")
    key = part[1] "-" part[2] SUBSEP part[3]
    count[key]++; value[key, count[key]] = $NF * 1e9
    if (!(key in seen)) { seen[key] = 1; keys[++nkeys] = key }
  }
  END {
    for (k = 1; k <= nkeys; k++) {
      key = keys[k]; n = count[key]
      for (i = 1; i <= n; i++) v[i] = value[key, i]
      for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      split(key, kv, SUBSEP)
      printf "%s %.1f %.1f %.1f\n", kv[2], median, v[1], v[n] >> (out "/walltime-" kv[1] ".dat")
    }
  }' "$out/walltime.csv"
if ! ls "$out"/walltime-*.dat >/dev/null 2>&1; then
  echo "bench-charts: no benchmark ran (check --benchmark_filter)" >&2
  exit 1
fi
for file in "$out"/walltime-*.dat; do sort -n -o "$file" "$file"; done

gnuplot -e "dir='$out'" "$charts/walltime.gp"
echo "bench-charts: wrote $out/walltime.svg"
if [ -s "$out/instructions.dat" ]; then
  gnuplot -e "dir='$out'" "$charts/instructions.gp"
  echo "bench-charts: wrote $out/instructions.svg"
fi

# The wall times as a table: workloads down, element counts across.
echo
echo "Nanoseconds per element: median of $(awk -F, '/^"/ && $1 !~ /_(mean|median|stddev|cv)"$/ { n[$1]++ } END { for (k in n) { print n[k]; exit } }' "$out/walltime.csv") repetitions (min-max)."
echo
sizes=$(cat "$out"/walltime-*.dat | awk '{ print $1 }' | sort -nu)
printf '| workload |'; for size in $sizes; do printf ' %s |' "$(printf '%s' "$size" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')"; done; echo
printf '|---|'; for size in $sizes; do printf -- '---:|'; done; echo
for workload in Text-library Text-checked Textf-library Textf-checked Opaque-library Opaque-checked \
    Real-library Real-checked Integer-library Integer-checked; do
  file="$out/walltime-$workload.dat"
  [ -f "$file" ] || continue
  printf '| %s |' "$(echo "$workload" | sed 's/-checked/-(a) by hand/; s/-/, /')"
  for size in $sizes; do
    awk -v size="$size" '$1 == size { printf " %.0f (%.0f-%.0f) |", $2, $3, $4; found = 1 } END { if (!found) printf " |" }' "$file"
  done
  echo
done
