# Every stand-in plug-in test and the pool's own tests (the default build
# of stage 10) once more under valgrind memcheck: any memory error or any
# definitely or indirectly lost block fails the stage. The out-of-memory
# cases are left out: they limit the process's address space, which
# valgrind manages itself. So is the child forked while another thread is
# inside a call: it holds that call's memory without the thread that points
# to it, which the leak check counts as lost. The other forked children are
# checked too but not reported (--child-silent-after-fork); any error of
# theirs fails their test through their exit status.
set -euo pipefail
cmake --preset default >/dev/null
cmake --build --preset default
mkdir -p build/test-logs
status=0
filter='-CgkEvalAug.FirstRefusesWhenScratchMemoryRunsOut:NormScratch.*:Workers.ForkedWhileAnotherThreadCallsChildCallsAndExits'
tests=0
errors_total=0
for program in plugin_tests pool_tests; do
  log=build/test-logs/valgrind-memcheck-$program.txt
  program_filter='*'
  [ "$program" = plugin_tests ] && program_filter="$filter"
  valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
    --track-origins=yes --child-silent-after-fork=yes --log-file="$log" \
    build/default/tests/$program --gtest_brief=1 --gtest_filter="$program_filter" || status=$?
  grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks' "$log" | sed "s/^==[0-9]*== /memcheck ($program): /"
  count=$(build/default/tests/$program --gtest_list_tests --gtest_filter="$program_filter" | grep -c '^  ')
  errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -1)
  tests=$((tests + count))
  errors_total=$((errors_total + ${errors:-1}))
done
echo "memcheck figures: $tests plug-in and pool tests, $errors_total memcheck errors (leaks included), exit status $status"
[ "$status" -eq 0 ] && [ "$errors_total" -eq 0 ]
