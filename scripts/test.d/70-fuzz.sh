# Bounded libFuzzer runs: one per plug-in of the table (KAFMEX_FUZZ_SECONDS
# each, 10 by default) and one where the input chooses the plug-in, all
# under AddressSanitizer and UndefinedBehaviorSanitizer. Any sanitizer
# report, crash or broken check fails its test; the crashing input is kept
# in build/fuzz/fuzz-artifacts/.
set -euo pipefail
seconds="${KAFMEX_FUZZ_SECONDS:-10}"
cmake --preset fuzz -DKAFMEX_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz
# Inputs kept from an earlier run's crashes would count again: start empty.
rm -rf build/fuzz/fuzz-artifacts
mkdir -p build/fuzz/fuzz-artifacts
log=build/test-logs/fuzz-ctest.txt
mkdir -p build/test-logs
status=0
ctest --preset fuzz >"$log" 2>&1 || status=$?
grep -E '^ *[0-9]+/[0-9]+ Test|tests passed' "$log" || true
grep -E '^[0-9]+: SKIPPED plug-in' "$log" | sed 's/^[0-9]*: //' | sort -u || true
grep -E '^[0-9]+: fuzz figures:' "$log" | sed 's/^[0-9]*: //' || true
crashes=$(ls build/fuzz/fuzz-artifacts 2>/dev/null | grep -c -E '^[a-z_0-9]+-(crash|leak|timeout|oom)-' || true)
total=$(grep -E '^[0-9]+: Done [0-9]+ runs' "$log" | awk '{s += $3} END {print s + 0}')
echo "fuzz figures: $total executions in all, $crashes crashes or sanitizer reports, ctest status $status"
[ "$status" -eq 0 ] && [ "$crashes" -eq 0 ]
