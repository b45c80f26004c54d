#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the
# whole suite in a real libobs on Xvfb, then each suite that needs a build of
# its own (tools/suites/*.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default -DTESSALINE_WERROR=ON
cmake --build --preset default
xvfb-run -a ctest --preset default

for suite in tools/suites/*.sh; do
	[ -e "$suite" ] || continue
	echo "== suite: $suite"
	bash "$suite"
done
