#!/usr/bin/env bash
# Installs what the tests need, builds with warnings as errors and runs the
# whole suite in a real libobs on Xvfb, then each suite that needs a build of
# its own (tools/suites/*.sh), in name order, the chroot suites last (the
# longest; they take the .deb of the build above), oldest release first.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset default -DTESSALINE_WERROR=ON
cmake --build --preset default
bash tools/xvfb.sh ctest --preset default

last=(tools/suites/debian13.sh tools/suites/forky.sh)
for suite in tools/suites/*.sh; do
	[[ -e $suite && " ${last[*]} " != *" $suite "* ]] || continue
	echo "== suite: $suite"
	bash "$suite"
done
for suite in "${last[@]}"; do
	echo "== suite: $suite"
	bash "$suite"
done
