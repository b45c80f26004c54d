#!/usr/bin/env bash
# The cost benchmark. Times our filter, the host's chroma key pair and the
# floors side by side at 1920x1080 in one libobs (Mesa's llvmpipe on Xvfb),
# then counts under callgrind the CPU instructions of one video_render call.
#   bash bench/cost/run.sh [--frames N] [other options of the timing run]
# LP_NUM_THREADS (default 4) sets llvmpipe's render threads for the timing,
# the same for every configuration. Then bench/cost/gpu-estimate.sh and
# bench/cost/gpu-compile.sh (GPU=0 skips both) and the callgrind count
# (CALLGRIND=0 skips it).
set -euo pipefail
cd "$(dirname "$0")/../.."

if [ ! -f build/CMakeCache.txt ]; then
	bash tools/install-deps.sh
	cmake --preset default
fi
cmake --build build -j4 --target tessaline-cost-bench
bench=build/bench/cost/tessaline-cost-bench

LP_NUM_THREADS=${LP_NUM_THREADS:-4} bash tools/xvfb.sh "$bench" "$@"

# The same passes on paper, as a GPU would pay for them (GPU=0 skips it).
# Building the HLSL tool fetches libobs's source (tests/d3d11).
if [ "${GPU:-1}" != 0 ]; then
	cmake --build build -j4 --target tessaline-d3d11-hlsl >/dev/null
	bash bench/cost/gpu-estimate.sh build/tests/d3d11/tessaline-d3d11-hlsl
	# And as the GPUs' own compilers make them, when they are here (Intel's
	# only once bench/cost/build-mesa-intel.sh has built it, Mesa 25's once
	# bench/cost/mesa-debian13.sh has its tree).
	if why=$(bash bench/cost/gpu-compile.sh --check 2>&1); then
		INTEL=${INTEL:-auto} MESA25=${MESA25:-auto} bash bench/cost/gpu-compile.sh ||
			echo "bench/cost/gpu-compile.sh failed (above)" >&2
	else
		echo
		echo "The GPUs' compilers: skipped ($why; bash bench/cost/gpu-compile.sh"
		echo "installs them)"
	fi
fi

[ "${CALLGRIND:-1}" = 0 ] && exit 0
scratch=$(mktemp -d /tmp/tessaline-callgrind-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# What the host-side code of a render call costs does not depend on the
# frame size (checked at 320x180 and 640x360); a small frame keeps the
# instrumented rasterisation short. LP_NUM_THREADS=0: one thread, nothing
# runs beside the call.
count() { # name config function
	LP_NUM_THREADS=0 bash tools/xvfb.sh valgrind --tool=callgrind \
		--callgrind-out-file="$scratch/$1.out" \
		--instr-atstart=no --collect-atstart=no \
		"--toggle-collect=$3" "--dump-after=$3" \
		"$bench" --configs "$2" --frames 6 --warmup 2 --size 320x180 \
		>"$scratch/$1.log" 2>&1 ||
		{ cat "$scratch/$1.log"; return 1; }
	for f in "$scratch/$1.out".*; do
		RENDER_FUNCTION="$3" awk -f bench/cost/callgrind-cost.awk "$f"
	done >"$scratch/$1.calls"
}
count ours ours 'filter_video_render(void*, gs_effect*)' &
count floor-copy floor-copy \
	'(anonymous namespace)::floor_video_render(void*, gs_effect*)' &
count floor floor \
	'(anonymous namespace)::floor_video_render(void*, gs_effect*)' &
wait %1 && wait %2 && wait %3

echo
echo "CPU instructions of one video_render call (callgrind, median of the"
echo "calls after the first; the first one also compiles llvmpipe's shaders)"
printf '%-12s %6s %14s %14s %12s %10s %10s\n' filter calls "excl. driver" \
	"own function" libobs other driver
for name in ours floor-copy floor; do
	# Per call: calls total driver own libobs other
	awk -v name="$name" '$1 == 1 { n++; if (n > 1) print }' \
		"$scratch/$name.calls" |
		awk -v name="$name" '
		{ ex[NR] = $2 - $3; mod[NR] = $4; obs[NR] = $5
		  oth[NR] = $6; drv[NR] = $3 }
		function median(a, n,   i, j, t) {
			for (i = 1; i <= n; i++)
				for (j = i + 1; j <= n; j++)
					if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
			return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
		}
		END {
			if (NR == 0) { printf "%-12s no calls recorded\n", name; exit 1 }
			printf "%-12s %6d %14d %14d %12d %10d %10d\n", name, NR,
				median(ex, NR), median(mod, NR), median(obs, NR),
				median(oth, NR), median(drv, NR)
		}'
done
echo "(excl. driver = the render function's own instructions + libobs and"
echo " libobs-opengl + other code they call (libc, the rest of the filter's"
echo " module); driver = Mesa, GL dispatch, LLVM and llvmpipe's generated code"
echo " below the calls libobs makes, at 320x180 with LP_NUM_THREADS=0)"
