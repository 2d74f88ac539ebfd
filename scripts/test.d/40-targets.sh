# Every other target: 32-bit Linux natively, 64- and 32-bit Windows under
# Wine, each building all plug-ins and passing the same test tables; then
# the cross-build battery of every target (and of the default 64-bit Linux
# build) compared output by output.
set -uo pipefail
status=0
for preset in linux32 win64 win32; do
  echo "--- target $preset"
  cmake --workflow --preset "$preset" || status=1
done
if [ ! -f build/default/battery.txt ]; then
  cmake --workflow --preset default || status=1
fi
echo "--- cross-build comparison"
bash scripts/compare-targets.sh || status=1
exit $status
