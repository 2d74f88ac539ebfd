# The MATLAB build path, against a stand-in MATLAB installation of our own
# (tests/matlab_standin/, its libraries built here): the matlab preset
# configures through CMake's FindMatlab and builds all thirteen MEX files;
# each exports mexFunction and the API version symbol only, needs no C++
# engine library and loads. The stand-in host's plug-in tests and battery
# (of the default build, made first if missing) then run those files, and
# the battery must match the default build's bit for bit.
set -euo pipefail
out=build/matlab-standin
if [ ! -f build/default/battery.txt ] || [ ! -x build/default/tests/plugin_tests ]; then
  cmake --workflow --preset default
fi
sh tests/matlab_standin/make-root.sh "$out/root"
cmake --preset matlab -B "$out/build" -DMatlab_ROOT_DIR="$PWD/$out/root" \
  -DKAFMEX_BUILD_TESTS=ON -DKAFMEX_STANDIN_BUILD="$PWD/build/default"
cmake --build "$out/build"
# The kernel tests of this build are stage 10's, run there.
ctest --test-dir "$out/build" --output-on-failure -j 8 -R '^(deliverables\.matlab|matlab\.)'
