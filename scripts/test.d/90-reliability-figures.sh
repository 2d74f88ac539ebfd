# The reliability figures of this run, gathered from the logs of the
# earlier stages and the Octave battery's tallies: executions fuzzed per
# plug-in, bad calls tried in Octave, crashes, sanitizer and memcheck
# reports, threads and calls of the concurrency test. Fails when a figure
# shows a fault or a source of figures is missing.
set -uo pipefail
logs=build/test-logs
status=0
echo "reliability figures"

echo "  fuzzing (libFuzzer, ASan + UBSan), executions per plug-in:"
if grep -h '^fuzz figures: [a-z_0-9]*: ' "$logs/70-fuzz.log" 2>/dev/null | grep 'pinned run' >/dev/null; then
  grep -h '^fuzz figures: [a-z_0-9]*: .*pinned run' "$logs/70-fuzz.log" | sed 's/^fuzz figures: /    /; s/ (pinned run[^)]*)//' | sort
  grep -h '^fuzz figures: [a-z_0-9]*: .*mixed run' "$logs/70-fuzz.log" \
    | awk '{e += $4} END {printf "    mixed run (input picks the plug-in): %d executions\n", e}'
  grep -h '^fuzz figures: [0-9]* executions in all' "$logs/70-fuzz.log" | sed 's/^fuzz figures: /    /'
  grep -q '^fuzz figures: [0-9]* executions in all, 0 crashes' "$logs/70-fuzz.log" || status=1
else
  echo "    no fuzz figures (stage 70-fuzz did not run or failed)"; status=1
fi

echo "  Octave bad-input battery (one octave-cli process per plug-in and group):"
battery=build/octave/battery
if ls "$battery"/*.txt >/dev/null 2>&1; then
  cat "$battery"/*.txt | awk '{b[$1] += $3; f[$1] += $5; g[$1] += 1}
    END {for (p in b) printf "    %s: %d bad calls in %d processes, %d failed checks\n", p, b[p], g[p], f[p]}' | sort
  cat "$battery"/*.txt | awk '{tb += $3; tf += $5; n += 1}
    END {printf "    in all: %d bad calls in %d processes, %d failed checks\n", tb, n, tf}'
  cat "$battery"/*.txt | awk '{f += $5} END {exit f > 0}' || status=1
  # A battery test that did not pass (a crash included) shows as ***Failed,
  # ***Exception or a similar mark in ctest's progress lines.
  crashed=$(grep -E 'octave\.battery\..*\*\*\*' "$logs/30-octave.log" 2>/dev/null | grep -vc 'Skipped' || true)
  skipped=$(grep -cE 'octave\.battery\..*\*\*\*Skipped' "$logs/30-octave.log" 2>/dev/null || true)
  echo "    processes failed or crashed: ${crashed:-0}; skipped (plug-in not built): ${skipped:-0}"
  [ "${crashed:-0}" -eq 0 ] || status=1
else
  echo "    no battery tallies (stage 30-octave did not run)"; status=1
fi

echo "  valgrind memcheck over the stand-in plug-in tests:"
if grep -q '^memcheck figures:' "$logs/50-valgrind.log" 2>/dev/null; then
  grep -h '^memcheck figures:' "$logs/50-valgrind.log" | sed 's/^memcheck figures: /    /'
  grep -q ' 0 memcheck errors' "$logs/50-valgrind.log" || status=1
else
  echo "    no memcheck figures"; status=1
fi

echo "  ThreadSanitizer concurrency test:"
if grep -q '^tsan concurrency figures:' "$logs/60-tsan.log" 2>/dev/null; then
  grep -h '^tsan concurrency figures:\|^tsan figures:' "$logs/60-tsan.log" | sed 's/^tsan concurrency figures: /    /; s/^tsan figures: /    /'
  grep -q ', 0 differ from the serial result' "$logs/60-tsan.log" || status=1
else
  echo "    no concurrency figures"; status=1
fi
exit $status
