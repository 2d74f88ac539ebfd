# Every stand-in plug-in test (the engine's among them), the pool's own
# tests (the team and its barrier included) and the training recursions'
# tests (kernel RLS on a team of threads) of the default build of stage 10
# once more under valgrind memcheck: any memory error or any definitely or
# indirectly lost block fails the stage. The out-of-memory cases are left
# out: they limit the process's address space, which valgrind manages
# itself. So is the child forked while another thread is inside a call: it
# holds that call's memory without the thread that points to it, which the
# leak check counts as lost. The worker tests that count threads or
# processor time against a call's duration are left out: valgrind runs one
# thread at a time, many times slower, so workers outlast their idle time
# in ways a real run never sees; they run in every other stage. So is the
# test that a large kernel RLS call forms a team: whether one forms follows
# the team's measured pace against this thread alone, which valgrind's one
# thread at a time decides for itself (teams that never pay rest); the
# team's own tests (train_tests, pool_tests) run here.
#
# Forked children are checked and reported too, each in a log of its own
# (valgrind-memcheck-<program>/<pid>.txt). Valgrind starts a child with
# the error count its parent had at the fork, so a child of a parent that
# had already erred ends with that count (and exits 99, failing its test)
# though it did nothing wrong itself: the parent's own log then names the
# error, and the stage fails on the parent. A child's count is its own
# when its parent had none.
set -euo pipefail
cmake --preset default >/dev/null
cmake --build --preset default
mkdir -p build/test-logs
status=0
filter='-CgkEvalAug.FirstRefusesWhenScratchMemoryRunsOut:NormScratch.*:Workers.ForkedWhileAnotherThreadCallsChildCallsAndExits:Workers.StartWhenNeededAndEndWhenIdle:Workers.CallTakesOnlyTheThreadsItsWorkPaysFor:Workers.MalformedThreadCountsGiveTheDefault:Workers.LoweringTheThreadCountLeavesTheOtherWorkersIdle:EngineState.LargeKernelRlsCallFormsATeam'
tests=0
errors_total=0
children_total=0
for program in plugin_tests pool_tests train_tests; do
  logs=build/test-logs/valgrind-memcheck-$program
  rm -rf "$logs"
  mkdir -p "$logs"
  program_filter='*'
  [ "$program" = plugin_tests ] && program_filter="$filter"
  program_status=0
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --child-silent-after-fork=no --log-file="$logs/%p.txt" \
    build/default/tests/$program --gtest_brief=1 --gtest_filter="$program_filter" || program_status=$?
  [ "$program_status" -eq 0 ] || status=$program_status
  # The program's own log is the one whose parent is this shell.
  main_log=$(grep -l "Parent PID: $$\$" "$logs"/*.txt | head -1 || true)
  if [ -z "$main_log" ]; then
    echo "memcheck ($program): no log of the program itself"
    errors_total=$((errors_total + 1))
    continue
  fi
  cp "$main_log" "build/test-logs/valgrind-memcheck-$program.txt"
  grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks' "$main_log" | sed "s/^==[0-9]*== /memcheck ($program): /"
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$main_log" | tail -1)
  errors=${errors:-1}
  errors_total=$((errors_total + errors))
  for child_log in "$logs"/*.txt; do
    [ "$child_log" = "$main_log" ] && continue
    children_total=$((children_total + 1))
    child_errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$child_log" | tail -1)
    child_errors=${child_errors:-1}
    [ "$child_errors" -eq 0 ] && continue
    pid=$(basename "$child_log" .txt)
    if [ "$errors" -eq 0 ]; then
      echo "memcheck ($program, forked child $pid): $child_errors errors of its own, see $child_log"
      errors_total=$((errors_total + child_errors))
    else
      echo "memcheck ($program, forked child $pid): $child_errors errors, counting those its parent had before the fork (see $main_log)"
    fi
  done
  count=$(build/default/tests/$program --gtest_list_tests --gtest_filter="$program_filter" | grep -c '^  ')
  tests=$((tests + count))
done
echo "memcheck figures: $tests plug-in, engine, pool and team tests, $children_total forked children, $errors_total memcheck errors (leaks included), exit status $status"
[ "$status" -eq 0 ] && [ "$errors_total" -eq 0 ]
