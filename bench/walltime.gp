# SPDX-License-Identifier: Apache-2.0
# Wall time per element against the number of elements, one panel per
# constructor, library and (a) by hand; points are medians, bars the min-max
# spread of the repetitions.  gnuplot -e "dir='...'" walltime.gp
set terminal svg size 1200,720 dynamic font "sans,12"
set output dir."/walltime.svg"
set logscale xy
set format x "10^{%L}"
set xrange [500:20000000]
set yrange [20:1000]
set xlabel "elements under the parent"
set ylabel "ns per element"
set grid
set key top left
set multiplot layout 2,3 title "Wall time per element: library against (a) by hand, checked (median, min-max of the repetitions)"
do for [kind in "Text Textf Opaque Real Integer"] {
  set title kind
  plot dir."/walltime-".kind."-library.dat" using 1:2:3:4 with yerrorlines lw 2 pt 7 title "library", \
       dir."/walltime-".kind."-checked.dat" using 1:2:3:4 with yerrorlines lw 2 pt 5 dt 2 title "(a) by hand"
}
unset multiplot
