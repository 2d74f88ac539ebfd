#!/bin/sh
# Lays out the stand-in MATLAB installation in OUT_DIR: the files of root/
# and its libraries, built from stubs/ with the C++ compiler CXX (default
# c++), in bin/glnxa64 as an installation keeps them.
#   make-root.sh OUT_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out="$1"
cxx="${CXX:-c++}"
rm -rf "$out"
mkdir -p "$out"
cp -R "$here/root/." "$out/"
lib="$out/bin/glnxa64"
mkdir -p "$lib"
inc="$out/extern/include"
build() {  # build NAME SOURCE
  "$cxx" -std=c++14 -O1 -fPIC -shared -I"$inc" -Wl,-soname,"lib$1.so" \
    -o "$lib/lib$1.so" "$here/stubs/$2"
}
build mx mx.cpp
build mex mex.cpp
build MatlabEngine engine.cpp
build MatlabDataArray engine.cpp
echo "stand-in MATLAB installation in $out"
