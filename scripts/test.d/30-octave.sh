# The plug-ins built for GNU Octave and called from octave-cli.
set -euo pipefail
cmake --workflow --preset octave
