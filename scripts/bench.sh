#!/usr/bin/env bash
# Measures kafmex's speed and writes the figures behind docs/performance.md
# into docs/perf/: the plug-ins against their floor (bench/bench.cpp,
# through the stand-in host), against Octave (bench/octave_compare.m, one
# Octave run), kafmex_train against hand-written training loops
# (bench/octave_filters.m), the training engine against the loops it
# replaces (bench/octave_train.m), a bank of filters against a loop
# (bench/octave_bank.m), the machine they ran on, and the plot.
#
#   bash scripts/bench.sh            # everything (about 20 minutes)
#   bash scripts/bench.sh --quick    # N = 1000 and n = 300 only
#   bash scripts/bench.sh --octave   # the Octave comparison alone
#
# Installs what it needs first (scripts/packages/{build,octave,toolbox,bench}.txt:
# compilers, Octave, gnuplot, Google Benchmark). Run it on a machine as quiet
# as you can get: each figure is the fastest of seven rounds, a plug-in and
# its floor taken in turn, but a busy machine still shifts them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
out="$root/docs/perf"
mkdir -p "$out"
bash scripts/setup.sh build octave toolbox bench

filter=()
octave_only=0
case "${1:-}" in
  --quick) filter=(--benchmark_filter='/(1000|300)/') ;;
  --octave) octave_only=1 ;;
esac

cmake --preset octave >/dev/null
cmake --build --preset octave

{
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "cpu: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores"
  lscpu | grep -E '^(L1d|L2|L3) cache' | sed 's/  */ /g'
  grep -m1 -o -w -E 'avx2|fma' /proc/cpuinfo | sort -u | tr '\n' ' ' | sed 's/^/isa: /'; echo
  echo "glibc: $(ldd --version | head -1)"
  echo "compiler: $(c++ --version | head -1)"
  echo "octave: $(octave-cli --version | head -1)"
  echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
} > "$out/machine$([ $octave_only = 1 ] && echo -octave).txt"

if [ $octave_only = 0 ]; then
  cmake --workflow --preset bench
  ./build/bench/bench/kafmex_bench --table="$out/bench.tsv" --threads=1,2,4,8 \
    --scaling="$out/threads.tsv" "${filter[@]}" | tee "$out/bench.log"
fi

octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" \
  --eval "octave_compare('$out')" 2>&1 | grep -v 'execution_exception' | tee "$out/octave.log"
octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" \
  --eval "octave_filters('$out')" 2>&1 | grep -v 'execution_exception' | tee "$out/octave_filters.log"
octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" \
  --eval "octave_threads('$out')" 2>&1 | grep -v 'execution_exception' | tee "$out/octave_threads.log"
# kafmex_train's engine against the loops it replaces (reference_train from
# tests/octave), and 10^5 samples.
octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" --path "$root/tests/octave" \
  --eval "octave_train('$out')" 2>&1 | grep -v -E 'execution_exception|^warning|called from' \
  | tee "$out/octave_train.log"
# The filters of kafmex_filter on the Lorenz and Mackey-Glass series.
octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" \
  --eval "octave_state_filters('$out');" 2>&1 | grep -v 'execution_exception' \
  | tee "$out/octave_state_filters.log"
# Kernel RLS on Mackey-Glass at 1 to 8 threads and the default count.
octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" \
  --eval "octave_krls_team('$out');" 2>&1 | grep -v 'execution_exception' \
  | tee "$out/octave_krls_team.log"
# A bank of 48 filters in one call against a loop of single calls.
octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" --path "$root/bench" \
  --eval "octave_bank('$out');" 2>&1 | grep -v 'execution_exception' \
  | tee "$out/octave_bank.log"

python3 "$root/bench/tables.py" "$out"
gnuplot -e "dir='$out'" "$root/bench/plot.gp"
if [ -f "$out/threads.tsv" ]; then
  gnuplot -e "dir='$out'" "$root/bench/threads.gp"
fi
echo "figures in $out"
