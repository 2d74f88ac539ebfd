# Speed-up over one thread against KAFMEX_THREADS (1, 2, 4, 8), from the
# C++ benchmark's scaling table (threads.tsv): evaluators at N = 1000 and
# 10000 and norms at n = 300 and 1000, M = 5.
#   gnuplot -e "dir='docs/perf'" bench/threads.gp
set terminal pngcairo size 1000,420 font ",10"
set output dir."/threads.png"
set datafile separator " "
set termoption noenhanced
set xrange [0.8:9]
set yrange [0:8.5]
set xlabel "KAFMEX_THREADS"
set ylabel "speed-up over one thread"
set key top left
set grid
set xtics (1, 2, 4, 8)
# One line "threads speed-up" per count of the row of plug-in p at size n.
row(p, n) = "< awk -F'\t' '$1==\"".p."\" && $2==".n." && $3==5 {print 1, $5; print 2, $7; print 4, $9; print 8, $11}' ".dir."/threads.tsv"
set multiplot layout 1,2
set title "evaluators and prefix sums, M = 5"
plot x with lines dt 3 lc rgb "gray" title "ideal", \
     row("cgk_eval", 10000) using 1:2 with linespoints lw 2 title "cgk_eval N = 10000", \
     row("cgk_eval", 1000) using 1:2 with linespoints lw 2 title "cgk_eval N = 1000", \
     row("realk_probe", 10000) using 1:2 with linespoints lw 2 title "realk_probe N = 10000", \
     row("realk_probe", 1000) using 1:2 with linespoints lw 2 title "realk_probe N = 1000"
set title "norms, M = 5"
plot x with lines dt 3 lc rgb "gray" title "ideal", \
     row("cgk_norm_step", 1000) using 1:2 with linespoints lw 2 title "cgk_norm_step n = 1000", \
     row("realk_norm", 1000) using 1:2 with linespoints lw 2 title "realk_norm n = 1000", \
     row("realk_norm", 300) using 1:2 with linespoints lw 2 title "realk_norm n = 300", \
     row("pairk_norm", 300) using 1:2 with linespoints lw 2 title "pairk_norm n = 300"
unset multiplot
