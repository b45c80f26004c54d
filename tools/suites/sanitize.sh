#!/usr/bin/env bash
# The whole test suite again, with the module, the test host and the tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer (GCC), and
# LeakSanitizer on; its own build in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset sanitize
cmake --build --preset sanitize
xvfb-run -a ctest --preset sanitize
