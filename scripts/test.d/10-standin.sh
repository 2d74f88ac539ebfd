# Kernel core and every plug-in through the stand-in host.
set -euo pipefail
cmake --workflow --preset default
