# SPDX-License-Identifier: Apache-2.0
# Instructions per element on each ARM target, library against (a) by hand,
# counted under qemu-arm.  gnuplot -e "dir='...'; columns=N" instructions-arm.gp
# instructions-arm.dat: a header line, then per constructor the library and
# (a) of each target (columns 2 to N).
set terminal svg size 900,480 dynamic font "sans,12"
set output dir."/instructions-arm.svg"
set title "Instructions per element on ARM, building + freeing (qemu-arm, warm heap)"
set ylabel "instructions per element"
set yrange [0:*]
set grid ytics
set key top left autotitle columnheader
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.75 border -1
set boxwidth 0.9
plot for [i=2:columns] dir."/instructions-arm.dat" using i:xtic(1)
