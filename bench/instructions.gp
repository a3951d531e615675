# SPDX-License-Identifier: Apache-2.0
# Instructions per element for each constructor, library against (a) by hand,
# with the library's target (at most 3 % over (a), 10 % for Textf) drawn over
# the library's bar.  gnuplot -e "dir='...'" instructions.gp
# instructions.dat: constructor, library, (a), target, one line each.
set terminal svg size 900,480 dynamic font "sans,12"
set output dir."/instructions.svg"
set title "Instructions per element, building only (callgrind, warm heap)"
set ylabel "instructions per element"
set yrange [0:*]
set grid ytics
set key top right
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.75 border -1
set boxwidth 0.9
plot dir."/instructions.dat" using 2:xtic(1) title "library", \
     "" using 3 title "(a) by hand, checked", \
     "" using ($0 - 0.3333):4:(0.3333):(0) with vectors nohead lw 3 lc rgb "black" title "library's target", \
     "" using ($0 - 0.1667):2:2 with labels offset 0,0.7 notitle, \
     "" using ($0 + 0.1667):3:3 with labels offset 0,0.7 notitle
