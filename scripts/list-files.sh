#!/bin/sh
# The compiled files of cmake/kafmex_files.txt, one line each:
#   NAME FOLDER SOURCE LIBM...
# (LIBM: the math-library functions the file calls, as its libm line says).
#   list-files.sh [LIST]       LIST defaults to the tree's cmake/kafmex_files.txt
list="${1:-$(dirname "$0")/../cmake/kafmex_files.txt}"
awk '
  function flush() { if (name != "") print name, folder, source, libm }
  /^file / { flush(); name = $2; source = $3; folder = $4; libm = "" }
  /^ +libm / { libm = $2; for (i = 3; i <= NF; i++) libm = libm " " $i }
  END { flush() }
' "$list"
