#!/usr/bin/env bash
# Compares the cross-build battery of every target that has been built and
# tested (each build's ctest run writes build/<preset>/battery.txt), prints
# the table and writes it to build/targets-comparison.md.
#   bash scripts/compare-targets.sh
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
args=()
for pair in linux64:default linux32:linux32 win64:win64 win32:win32; do
  name=${pair%%:*}
  file="$root/build/${pair#*:}/battery.txt"
  if [ -f "$file" ]; then
    args+=("$name=$file")
  else
    echo "compare-targets: no battery from $name ($file); build and test that preset first"
  fi
done
[ ${#args[@]} -ge 2 ] || { echo "compare-targets: fewer than two builds to compare"; exit 1; }
# Which x86 features this machine's 64-bit glibc picks its exp/sin/cos by.
fma=no
grep -qw fma /proc/cpuinfo 2>/dev/null && fma=yes
status=0
python3 "$root/scripts/compare_targets.py" "${args[@]}" > "$root/build/targets-comparison.md" || status=$?
echo "CPU with FMA: $fma" >> "$root/build/targets-comparison.md"
cat "$root/build/targets-comparison.md"
exit $status
