#!/usr/bin/env bash
# Runs every kafmex test on this machine, installing what is missing first.
# Each stage in scripts/test.d/ runs in order, from the repository's root;
# a failed stage does not stop the later ones. Ends with one line that adds
# up the test counts of every stage.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; exit 1; }

logs="$root/build/test-logs"
mkdir -p "$logs"
failed_stages=()
for stage in scripts/test.d/*.sh; do
  name=$(basename "$stage" .sh)
  echo "=== stage $name"
  if bash "$stage" 2>&1 | tee "$logs/$name.log"; then
    echo "=== stage $name: ok"
  else
    echo "=== stage $name: FAILED"
    failed_stages+=("$name")
  fi
done

# ctest closes each run with "N% tests passed, F tests failed out of T".
passed=0
failed=0
while read -r f t; do
  passed=$((passed + t - f))
  failed=$((failed + f))
done < <(cat "$logs"/*.log | sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1 \2/p')

# ctest counts a skipped test among the passed ones and lists it as
# "(Skipped)" under "The following tests did not run:".
skipped=$(cat "$logs"/*.log | grep -c '^[[:space:]]*[0-9]* - .* (Skipped)$' || true)
passed=$((passed - skipped))

if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "failed stages: ${failed_stages[*]}"
  [ "$failed" -gt 0 ] || failed=${#failed_stages[@]}
fi
echo "kafmex: $passed passed, $failed failed, $skipped skipped"
[ ${#failed_stages[@]} -eq 0 ] && [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
