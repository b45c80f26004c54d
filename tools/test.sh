#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the
# whole suite in a real libobs on Xvfb, then each suite that needs a build of
# its own (tools/suites/*.sh), in name order, the Debian 13 one last: it is
# the longest and takes the .deb of the build above.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default -DTESSALINE_WERROR=ON
cmake --build --preset default
xvfb-run -a ctest --preset default

last=tools/suites/debian13.sh
for suite in tools/suites/*.sh; do
	[ -e "$suite" ] && [ "$suite" != "$last" ] || continue
	echo "== suite: $suite"
	bash "$suite"
done
echo "== suite: $last"
bash "$last"
