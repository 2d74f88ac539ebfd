# The toolbox as users meet it, on the Octave build: kafmex_build.m
# compiling every plug-in into a fresh folder, the index, the Octave
# package round trip (pkg install, load, help, pkg test, uninstall) in a
# private prefix, cmake --install, and the examples' norm-tracking checks.
set -euo pipefail
cmake --preset octave >/dev/null
cmake --build --preset octave
ctest --preset toolbox
