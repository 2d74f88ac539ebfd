#!/usr/bin/env bash
# A fuzz campaign: each plug-in of the table and the training engine
# fuzzed pinned (KAFMEX_FUZZ_PLUGIN), with the workers taking every call
# (the fuzzer's own KAFMEX_PARALLEL_MIN 0 and KAFMEX_THREADS 4), at most
# JOBS niced processes at a time. A plug-in family (cgk, pairk, realk: the
# name's first part) has FAMILY_SECONDS, shared among its plug-ins; the
# engine runs in ENGINE_JOBS processes on one corpus for ENGINE_SECONDS;
# every run also ends at RUNS executions. Every run starts from the seed
# tool's corpus and keeps what it finds in OUT/corpus/<name>; findings go
# to OUT/artifacts, each run's log to OUT/logs. Then the engine's growth
# seeds are replayed (calls too slow to mutate: seconds each under the
# sanitizers). Prints the executions and reports of each family and the
# engine's calls by kind, and exits 1 on any report. TARGETS (all by
# default) names the families and kafmex_engine to run, the others are
# left out. An OUT of an earlier campaign is continued: each run starts
# from what that one kept.
#
#   bash tests/fuzz/campaign.sh [OUT]     (after the fuzz stage's build)
#   FAMILY_SECONDS=900 ENGINE_SECONDS=3600 ENGINE_JOBS=3 JOBS=4 bash tests/fuzz/campaign.sh
#   TARGETS="cgk pairk" FAMILY_SECONDS=600 bash tests/fuzz/campaign.sh build/campaign
set -euo pipefail
out="${1:-build/fuzz-campaign}"
runs="${RUNS:-100000000}"
family_seconds="${FAMILY_SECONDS:-900}"
engine_seconds="${ENGINE_SECONDS:-3600}"
engine_jobs="${ENGINE_JOBS:-3}"
jobs="${JOBS:-4}"
targets="${TARGETS:-all}"
bin=build/fuzz/tests/fuzz
[ -x "$bin/fuzz_plugins" ] || { echo "build the fuzz preset first (scripts/test.d/70-fuzz.sh)"; exit 2; }
mkdir -p "$out/logs" "$out/artifacts"
"$bin/fuzz_seeds" "$out/corpus" >/dev/null
plugins=$(ls "$out/corpus" | grep -v -E '^(all|kafmex_engine|engine_growth)$' || true)
family_of() { echo "${1%%_*}"; }
chosen() {  # a family or kafmex_engine
    [ "$targets" = all ] || printf '%s\n' $targets | grep -q -x -F -- "$1"
}
all_plugins="$plugins"
plugins=$(for name in $all_plugins; do chosen "$(family_of "$name")" && echo "$name"; done || true)
chosen kafmex_engine || engine_jobs=0
# One line a run: name, log, seconds.
runs_list() {
    for k in $(seq 1 "$engine_jobs"); do
        echo "kafmex_engine engine-$k $engine_seconds"
    done
    for name in $plugins; do
        family=$(family_of "$name")
        members=$(printf '%s\n' $plugins | grep -c "^${family}_" || true)
        echo "$name $name $((family_seconds / members))"
    done
}
run_one() {
    KAFMEX_FUZZ_PLUGIN="$1" nice -n 10 "$bin/fuzz_plugins" -runs="$runs" -max_total_time="$3" \
        -print_final_stats=1 -error_exitcode=1 -timeout=60 -rss_limit_mb=2048 \
        -artifact_prefix="$out/artifacts/$1-" "$out/corpus/$1" >"$out/logs/$2.log" 2>&1 || true
}
export -f run_one
export bin out runs
runs_list | xargs -r -P "$jobs" -L 1 bash -c 'run_one "$@"' _
if [ "$engine_jobs" -gt 0 ]; then
    KAFMEX_FUZZ_PLUGIN=kafmex_engine nice -n 10 "$bin/fuzz_plugins" -runs=1 -timeout=120 \
        -error_exitcode=1 -artifact_prefix="$out/artifacts/engine_growth-" \
        "$out/corpus/engine_growth"/* >"$out/logs/engine_growth.log" 2>&1 || true
fi
reports=0
summary() {  # family, logs...
    local family="$1"
    shift
    local executed=0 found=0
    for log in "$@"; do
        local n
        n=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
        executed=$((executed + ${n:-0}))
        found=$((found + $(grep -c -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|kafmex fuzz fault' "$log" || true)))
    done
    local artifacts
    artifacts=$(ls "$out/artifacts" | grep -c -E "^($family)[a-z_0-9]*-(crash|leak|timeout|oom)-" || true)
    echo "campaign: $family: $executed executions, $((found + artifacts)) reports"
    reports=$((reports + found + artifacts))
}
for family in $(for name in $plugins; do family_of "$name"; done | sort -u); do
    summary "$family" $(for name in $plugins; do [ "$(family_of "$name")" = "$family" ] && echo "$out/logs/$name.log"; done)
done
if [ "$engine_jobs" -gt 0 ]; then
    summary kafmex_engine $(seq -f "$out/logs/engine-%g.log" 1 "$engine_jobs")
    summary engine_growth "$out/logs/engine_growth.log"
    # The engine's calls by kind, over its processes.
    seq -f "$out/logs/engine-%g.log" 1 "$engine_jobs" | xargs cat |
        grep -h '^fuzz figures: kafmex_engine ' |
        sed 's/^fuzz figures: kafmex_engine //' |
        awk -F': ' '{split($2, v, " "); calls[$1] += v[1]; trained[$1] += v[4]}
            END {for (k in calls) printf "campaign: engine %s: %d calls returned, %d trained\n", k, calls[k], trained[k]}' |
        sort
fi
echo "campaign: $reports reports in all"
[ "$reports" -eq 0 ]
