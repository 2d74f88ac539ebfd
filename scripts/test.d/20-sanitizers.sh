# The same tests with the plug-ins, the stand-in host and the tests built
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cmake --workflow --preset asan
