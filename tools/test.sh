#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the
# whole suite in a real libobs on Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default -DTESSALINE_WERROR=ON
cmake --build --preset default
xvfb-run -a ctest --preset default
