#!/usr/bin/env bash
# The main job: build the GNU Octave toolbox (installing what is missing)
# and run example 1, nonlinear channel equalization of complex signals
# with kernel LMS filters: it prints the steady-state MSE table and the
# norm-tracking checks, and writes the learning curves as a PNG.
# KAFMEX_EXAMPLE_QUICK=1 runs a shortened setup (2 runs of 2000 samples).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh build octave toolbox
cmake --preset octave >/dev/null
cmake --build --preset octave >/dev/null
out="$root/build/examples"
mkdir -p "$out"
echo "demo: running examples/channel_equalization.m (a few minutes)"
# Octave prints a harmless "error: ignoring const execution_exception"
# at exit after loading MEX files; keep it out of the demo's output.
KAFMEX_OUTPUT_DIR="$out" octave-cli --norc --no-history --no-window-system \
  --path "$root/build/octave/kafmex" \
  --eval "run('$root/examples/channel_equalization.m')" \
  2> >(grep -v 'ignoring const execution_exception' >&2)
