#!/usr/bin/env bash
# The whole test suite again, with the module, the test host and the tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer (GCC), and
# LeakSanitizer on; its own build in build-sanitize/. The preset turns off
# -Wmaybe-uninitialized: under ASan GCC 12 reports it falsely inside
# libstdc++ (std::regex), and warnings are errors here. The install, package
# and real-app tests stay in the main suite: they check file layouts and a
# real OBS that is not built with the sanitizers, and the .deb test installs
# system-wide.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset sanitize
cmake --build --preset sanitize
bash tools/xvfb.sh ctest --preset sanitize
