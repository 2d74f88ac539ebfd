#!/bin/sh
# Checks which math-library functions each 64-bit x86 ELF plug-in calls,
# and that none contains a fused multiply-add:
#   - the complex-kernel evaluators one sincos per kernel value (the cosine
#     and sine of the same phase in one call) and exp, never sin or cos;
#   - cgk_probe and cgk_norm_step, which use only the real part, cos and
#     exp, never the sine;
#   - the real-kernel plug-ins exp alone.
# A separate sin/cos pair costs a third more than one sincos; a sine whose
# value is thrown away costs its whole call.
# What each file may call is its libm line in cmake/kafmex_files.txt.
#   check-libm-calls.sh TOOLBOX_DIR EXTENSION FILES_LIST
# Ends with "N passed, F failed" counted per plug-in.
set -u
toolbox="$1"
ext="$2"
list="$3"
here="$(dirname "$0")"
passed=0
failed=0

listed=$(sh "$here/list-files.sh" "$list")
while read -r name folder _ want; do
  file="$toolbox/$folder/$name$ext"
  if [ ! -f "$file" ]; then
    echo "FAIL $name: no $name$ext in $toolbox"
    failed=$((failed + 1))
    continue
  fi
  got=$(nm -D --undefined-only "$file" | awk '{print $NF}' | sed 's/@.*//' |
        grep -x -E 'sin|cos|sincos|exp' | sort -u | tr '\n' ' ' | sed 's/ $//')
  fused=$(objdump -d --no-show-raw-insn "$file" | grep -c -E 'vf(n)?m(add|sub)')
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: calls '$got', expected '$want'"
    failed=$((failed + 1))
  elif [ "$fused" -ne 0 ]; then
    echo "FAIL $name: $fused fused multiply-add instructions"
    failed=$((failed + 1))
  else
    echo "ok   $name$ext calls $want, no fused multiply-add"
    passed=$((passed + 1))
  fi
done <<EOF_LIST
$listed
EOF_LIST

echo "libm calls: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
