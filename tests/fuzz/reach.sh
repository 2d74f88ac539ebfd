#!/usr/bin/env bash
# What a fuzz corpus reaches inside the plug-ins and the engine: every
# input of CORPUS (a campaign's OUT/corpus, or the seed tool's folder) run
# once through a build of the fuzz target as the campaign runs it (the
# sanitizers and the fuzzer's instrumentation: whether the workers join a
# walk depends on how long it lasts) with source-based coverage
# (build/fuzz-cov, made here), then the execution counts of the lines that
# mark
#   - a job posted to the worker pool (pool_post), a worker joining one
#     while it is open (pool_try_join) and the chunks of the walks that the
#     workers computed (the split: every chunk computed, less those the
#     calling thread claimed itself), per plug-in;
#   - a kernel RLS team formed (krls_train_block's `ran`) and its members
#     (the member function, once per member and team): members / teams is
#     the teams' mean size;
#   - the state's room grown within a call (train_state).
#
#   bash tests/fuzz/reach.sh CORPUS
set -euo pipefail
corpus="$1"
cov=build/fuzz-cov
# Atomic counters: the workers and the calling thread run the same lines
# at once, and a plain counter would lose some of their counts.
cmake --preset fuzz -B "$cov" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fprofile-instr-generate -fcoverage-mapping -fprofile-update=atomic" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate \
    -DCMAKE_SHARED_LINKER_FLAGS=-fprofile-instr-generate \
    -DCMAKE_MODULE_LINKER_FLAGS=-fprofile-instr-generate >/dev/null
cmake --build "$cov" -j4 --target fuzz_plugins fuzz_seeds >/dev/null
work="$cov/reach"
rm -rf "$work"
mkdir -p "$work/raw"
for dir in "$corpus"/*/; do
    name=$(basename "$dir")
    [ "$name" = all ] && continue
    pin="$name"
    [ "$name" = engine_growth ] && pin=kafmex_engine
    files=$(ls "$dir" | wc -l)
    LLVM_PROFILE_FILE="$PWD/$work/raw/%m-%p.profraw" KAFMEX_TOOLBOX_DIR="$PWD/$cov/kafmex" \
        KAFMEX_FUZZ_PLUGIN="$pin" nice -n 10 "$cov/tests/fuzz/fuzz_plugins" -runs=0 \
        -timeout=120 -artifact_prefix="$work/" "$dir" >"$work/$name.log" 2>&1 || true
    # libFuzzer runs an empty input first and runs some inputs twice.
    executed=$(grep -E '^Done [0-9]+ runs' "$work/$name.log" | awk '{print $2}' || true)
    echo "reach: $name: $files inputs, ${executed:-0} executions"
done
llvm-profdata merge -o "$work/all.profdata" "$work"/raw/*.profraw
# The execution count of line `line` of `file` in binary `bin` (exact,
# from llvm-cov's lcov export).
count_at() {
    llvm-cov export -format=lcov "$1" -instr-profile="$work/all.profdata" "$PWD/$2" 2>/dev/null |
        awk -v l="$3" -F'[:,]' '$1 == "DA" && $2 + 0 == l && !found {print $3; found = 1}
            END {if (!found) print 0}'
}
line_of() {
    grep -n -F -- "$2" "$1" | head -1 | cut -d: -f1
}
post=$(line_of runtime/pool.h 'std::fegetenv(&job.fp_env);')
join=$(line_of runtime/pool_state.h '            pool_work_on(pool, job);')
# Chunks of an ordered job (a walk) computed, and those the calling thread
# claimed: the one it needs next, and one from the ring's far end.
chunk=$(line_of runtime/pool_state.h '    job.run(job.ctx, c, s);')
own=$(( $(line_of runtime/pool.h 'if (state == slot_free(c) && pool_claim_chunk(pool, job, c)) {') + 1 ))
far=$(( $(line_of runtime/pool_state.h 'if (pool_claim_chunk(pool, job, last)) {') + 1 ))
for bin in "$cov"/kafmex/*.mex* "$cov"/kafmex/private/*.mex*; do
    chunks=$(count_at "$bin" runtime/pool_state.h "$chunk")
    mine=$(( $(count_at "$bin" runtime/pool.h "$own") + $(count_at "$bin" runtime/pool_state.h "$far") ))
    echo "reach: $(basename "$bin"): $(count_at "$bin" runtime/pool.h "$post") jobs posted to the pool, $(count_at "$bin" runtime/pool_state.h "$join") joined by a worker, $((chunks - mine)) of their $chunks walk chunks computed by a worker"
done
engine=$(ls "$cov"/kafmex/private/kafmex_engine.mex*)
ran=$(line_of filters/team/krls_team.h '                if (ran) {')
member=$(( $(line_of filters/team/krls_team.h 'const auto member = [&](int id, int size, team_barrier& barrier) {') + 1 ))
grown=$(line_of engine/train_state.h '        state_copy(set, state, &bigger);')
echo "reach: kernel RLS: $(count_at "$engine" filters/team/krls_team.h "$ran") teams, $(count_at "$engine" filters/team/krls_team.h "$member") members in them"
echo "reach: train_state: $(count_at "$engine" engine/train_state.h "$grown") rooms grown within a call"
