# Every stand-in plug-in test (the default build of stage 10) once more
# under valgrind memcheck: any memory error or any definitely or
# indirectly lost block fails the stage. The out-of-memory cases are left
# out: they limit the process's address space, which valgrind manages
# itself.
set -euo pipefail
cmake --preset default >/dev/null
cmake --build --preset default
log=build/test-logs/valgrind-memcheck.txt
mkdir -p build/test-logs
status=0
# The forked-child case is left out too: valgrind checks the child for
# leaks as well, and there the parent's worker threads' records, whose
# threads the child does not have, count as lost.
filter='-CgkEvalAug.FirstRefusesWhenScratchMemoryRunsOut:NormScratch.*:Workers.ForkedChildComputesAloneAndForkAfterUnloadIsSafe'
valgrind --tool=memcheck --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
  --track-origins=yes --log-file="$log" \
  build/default/tests/plugin_tests --gtest_brief=1 --gtest_filter="$filter" || status=$?
grep -E 'ERROR SUMMARY|definitely lost|indirectly lost|All heap blocks' "$log" | sed 's/^==[0-9]*== /memcheck: /'
tests=$(build/default/tests/plugin_tests --gtest_list_tests --gtest_filter="$filter" | grep -c '^  ')
errors=$(sed -n 's/.*ERROR SUMMARY: \([0-9]*\) errors.*/\1/p' "$log" | tail -1)
echo "memcheck figures: $tests plug-in tests, ${errors:-unknown} memcheck errors (leaks included), exit status $status"
[ "$status" -eq 0 ] && [ "${errors:-1}" -eq 0 ]
