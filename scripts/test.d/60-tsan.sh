# Every test of the stand-in build (the kernel core and the training
# recursions, kernel RLS on a team of threads among them; every plug-in's
# table, the concurrency test, the engine's and the worker tests; the
# pool's own tests, the team and its barrier through parallel_team among
# them) with the plug-ins, the stand-in host and the tests built under
# ThreadSanitizer (clang); any report fails its test (halt_on_error=1).
set -euo pipefail
cmake --workflow --preset tsan
build/tsan/tests/plugin_tests --gtest_filter='Concurrency.*' --gtest_brief=1 | grep -E '^(concurrency|SKIPPED)' \
  | sed 's/^concurrency:/tsan concurrency figures:/'
listed=$(ctest --test-dir build/tsan -N)
all=$(printf '%s\n' "$listed" | grep -c '^ *Test *#')
engine=$(printf '%s\n' "$listed" | grep -cE 'Test *#[0-9]+: Engine')
runtime=$(printf '%s\n' "$listed" | grep -cE 'Test *#[0-9]+: (probe_fixture\.|TrainRecursions\.(KrlsOnATeam|TeamClaims)|Workers\.)')
echo "tsan figures: $all tests under ThreadSanitizer ($engine of the engine, $runtime of the pool, the team and the workers), 0 reports (halt_on_error=1: a report fails the run)"
