#!/usr/bin/env bash
# The main job: build the GNU Octave toolbox (installing what is missing)
# and evaluate a small complex kernel expansion with cgk_eval.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset octave >/dev/null
cmake --build --preset octave >/dev/null
octave-cli --norc --no-history --no-window-system --path "$root/build/octave/toolbox" \
  --eval "run('$root/examples/quick_start.m')"
