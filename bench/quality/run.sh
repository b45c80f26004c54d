#!/usr/bin/env bash
# Key quality benchmark: builds what it needs in the main build tree and
# keys every case through a real headless libobs. Arguments go to the
# benchmark (e.g. --comparison docs/key-quality.png, --effect FILE, --save).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -f build/CMakeCache.txt ]; then
	bash tools/install-deps.sh
	cmake --preset default
fi
cmake --build build --target tessaline-bench-quality -j4 >/dev/null
# Our filter reads its picture from one path in the build tree: a second
# run at the same time would overwrite it under the first, so runs queue.
exec flock build/bench-quality.lock \
	bash tools/xvfb.sh build/bench/quality/tessaline-bench-quality "$@"
