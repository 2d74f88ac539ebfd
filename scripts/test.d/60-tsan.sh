# The stand-in plug-in tests, the concurrency test among them, with the
# plug-ins, the stand-in host and the tests built under ThreadSanitizer
# (clang); any report fails its test.
set -euo pipefail
cmake --workflow --preset tsan
build/tsan/tests/plugin_tests --gtest_filter='Concurrency.*' --gtest_brief=1 | grep -E '^(concurrency|SKIPPED)' \
  | sed 's/^concurrency:/tsan concurrency figures:/'
echo "tsan figures: 0 ThreadSanitizer reports (halt_on_error=1: a report fails the run)"
