# ns per centre against M at N = 1000: plug-in (through the stand-in host and
# called from Octave), floor and vectorized Octave,
# for the complex kernel (cgk_eval) and the real kernel (realk_probe).
#   gnuplot -e "dir='docs/perf'" bench/plot.gp
set terminal pngcairo size 1000,420 font ",10"
set output dir."/ns_per_centre.png"
set datafile separator "\t"
set termoption noenhanced
set xrange [0.8:300]
set logscale xy
set xlabel "M (components per centre)"
set ylabel "ns per centre"
set key top left
set grid
set xtics (1, 5, 10, 50, 200)
set multiplot layout 1,2
do for [name in "cgk_eval realk_probe"] {
  set title name." at N = 1000"
  plot "< awk -F'\t' '$1==\"".name."\" && $2==1000' ".dir."/bench.tsv" using 3:4 with linespoints lw 2 title "plug-in (stand-in host)", \
       "< awk -F'\t' '$1==\"".name."\" && $2==1000' ".dir."/octave_by_m.tsv" using 3:4 with linespoints lw 2 dt 2 title "plug-in called from Octave", \
       "< awk -F'\t' '$1==\"".name."\" && $2==1000' ".dir."/bench.tsv" using 3:5 with linespoints lw 2 title "floor (libm + one pass)", \
       "< awk -F'\t' '$1==\"".name."\" && $2==1000' ".dir."/octave_by_m.tsv" using 3:5 with linespoints lw 2 title "vectorized Octave"
}
unset multiplot
