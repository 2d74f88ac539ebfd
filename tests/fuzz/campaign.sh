#!/usr/bin/env bash
# A fuzz campaign: each plug-in of the table and the training engine
# fuzzed in a process of its own, pinned (KAFMEX_FUZZ_PLUGIN), with the
# workers taking every call (the fuzzer's own KAFMEX_PARALLEL_MIN 0 and
# KAFMEX_THREADS 4), until RUNS executions or SECONDS_CAP seconds
# (ENGINE_SECONDS for the engine), whichever comes first; at most JOBS processes at a time, niced. Every family
# starts from the seed tool's corpus and keeps what it finds in
# OUT/corpus/<name>; findings go to OUT/artifacts, each run's log to
# OUT/logs/<name>.log. Then the engine's growth seeds are replayed (calls
# too slow to mutate: seconds each under the sanitizers). Prints each
# family's executions and reports, and exits 1 on any report.
#
#   bash tests/fuzz/campaign.sh [OUT]     (after the fuzz stage's build)
#   RUNS=10000000 SECONDS_CAP=3600 ENGINE_SECONDS=10800 JOBS=4 bash tests/fuzz/campaign.sh
set -euo pipefail
out="${1:-build/fuzz-campaign}"
runs="${RUNS:-10000000}"
cap="${SECONDS_CAP:-3600}"
engine_cap="${ENGINE_SECONDS:-10800}"
jobs="${JOBS:-4}"
bin=build/fuzz/tests/fuzz
[ -x "$bin/fuzz_plugins" ] || { echo "build the fuzz preset first (scripts/test.d/70-fuzz.sh)"; exit 2; }
mkdir -p "$out/logs" "$out/artifacts"
"$bin/fuzz_seeds" "$out/corpus" >/dev/null
families="kafmex_engine $(ls "$out/corpus" | grep -v -E '^(all|kafmex_engine|engine_growth)$' | tr '\n' ' ')"
run_family() {
    local seconds="$cap"
    [ "$1" = kafmex_engine ] && seconds="$engine_cap"
    KAFMEX_FUZZ_PLUGIN="$1" nice -n 10 "$bin/fuzz_plugins" -runs="$runs" -max_total_time="$seconds" \
        -print_final_stats=1 -error_exitcode=1 -timeout=60 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/$1-" "$out/corpus/$1" >"$out/logs/$1.log" 2>&1 || true
}
export -f run_family
export bin out runs cap engine_cap
printf '%s\n' $families | xargs -P "$jobs" -I{} bash -c 'run_family {}'
KAFMEX_FUZZ_PLUGIN=kafmex_engine nice -n 10 "$bin/fuzz_plugins" -runs=1 -timeout=120 \
    -error_exitcode=1 -artifact_prefix="$out/artifacts/engine_growth-" \
    "$out/corpus/engine_growth"/* >"$out/logs/engine_growth.log" 2>&1 || true
reports=0
for name in $families engine_growth; do
    log="$out/logs/$name.log"
    executed=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    found=$(ls "$out/artifacts" | grep -c -E "^$name-(crash|leak|timeout|oom)-" || true)
    sanitizer=$(grep -c -E 'ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|kafmex fuzz fault' "$log" || true)
    echo "campaign: $name: ${executed:-?} executions, $found findings, $sanitizer reports"
    reports=$((reports + found + sanitizer))
done
grep -h '^fuzz figures: kafmex_engine ' "$out/logs/kafmex_engine.log" || true
echo "campaign: $reports reports in all"
[ "$reports" -eq 0 ]
