#!/usr/bin/env bash
# What a pixel of each keyer costs a GPU, on paper: the pixel shader as
# libobs's Direct3D 11 renderer makes its HLSL (tessaline-d3d11-hlsl, libobs's
# own effect parser and shader processor), compiled to SPIR-V by glslang's
# HLSL front end and optimised by spirv-opt -O, counted by
# shader-count.awk; then a roofline estimate of the share of a 60 fps frame
# at 1920x1080 and 3840x2160 on two GPUs (/work/shared/GPUS.md's figures,
# repeated below). The host's key is its Chroma Key filter
# (chroma_key_filter_v2, what users add). Each step of our key gets the
# count with it taken out, the effect's text edited by variants.sh (an edit
# that no longer applies gets "n/a" and the script fails at the end).
#   bash bench/cost/gpu-estimate.sh [HLSL_TOOL]
set -euo pipefail
cd "$(dirname "$0")/../.."

hlsl=${1:-build/tests/d3d11/tessaline-d3d11-hlsl}
[ -x "$hlsl" ] || {
	echo "no $hlsl (cmake --build build --target tessaline-d3d11-hlsl)" >&2
	exit 1
}
for tool in glslangValidator spirv-opt spirv-dis; do
	command -v $tool >/dev/null || {
		echo "$tool is missing (tools/install-deps.sh installs it)" >&2
		exit 1
	}
done
scratch=$(mktemp -d /tmp/tessaline-gpu-estimate-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# count NAME EFFECT [TECHNIQUE]: "tex alu sfu textures" of its pixel shader
count() {
	local dir="$scratch/$1"
	mkdir -p "$dir"
	"$hlsl" "$2" "$dir" "${3:-Draw}" >"$dir/log" 2>&1 ||
		{ cat "$dir/log" >&2; echo "libobs's parser rejects $2" >&2; return 1; }
	glslangValidator -D -V -S frag -e main "$dir/ps.hlsl" \
		-o "$dir/ps.spv" >"$dir/log" 2>&1 ||
		{ grep -i error "$dir/log" >&2; echo "glslang rejects $2" >&2; return 1; }
	spirv-opt -O "$dir/ps.spv" -o "$dir/opt.spv" || return 1
	spirv-dis "$dir/opt.spv" | awk -f bench/cost/shader-count.awk || return 1
	rm -rf "$dir"
}

# Our key without each of its steps (bench/cost/variants.sh): an edit that
# no longer applies marks its row and makes the script fail at the end.
. bench/cost/variants.sh
variant() { # step: the counts of our effect without it
	effect_without "$1" data/chromakey.effect \
		>"$scratch/variant-$1.effect" || return 1
	count "variant-$1" "$scratch/variant-$1.effect"
}

# The GPUs: lanes x clock (lane-ops a second; the FP32 peak counts an FMA
# as two), bilinear texel rate, memory bandwidth (/work/shared/GPUS.md).
gpus="UHD620 192 1.15e9 27.6e9 38e9
GTX1650 896 1.665e9 93.2e9 128e9"

declare -A counts
passes=(
	"ours|data/chromakey.effect|Draw"
	"floor|bench/cost/floor.effect|Draw"
	"host chroma key v2|/usr/share/obs/obs-plugins/obs-filters/chroma_key_filter_v2.effect|Draw"
	"naive|bench/quality/naive.effect|Draw"
	"true-screen key|bench/quality/truescreen.effect|Draw"
	"image source|/usr/share/obs/libobs/default.effect|Draw"
)
for p in "${passes[@]}"; do
	IFS='|' read -r name file tech <<<"$p"
	counts[$name]=$(count "pass-${name// /-}" "$file" "$tech")
done
steps=("${effect_steps[@]}")
failed=
for s in "${steps[@]}"; do
	counts[without-$s]=$(variant "$s") || failed="$failed $s"
done

estimate() { # counts... ("tex alu sfu textures" a pass) -> per GPU and size
	awk -v passes="$(printf '%s\n' "$@")" -v gpus="$gpus" -v raw="${RAW:-0}" 'BEGIN {
		np = split(passes, p, "\n")
		n = split(gpus, g, "\n")
		for (i = 1; i <= n; i++) {
			split(g[i], f, " ")
			for (s = 1; s <= 2; s++) {
				px = (s == 1) ? 1920 * 1080 : 3840 * 2160
				t = 0; b = ""
				for (j = 1; j <= np; j++) {
					split(p[j], v, " ")
					# Each texture read from memory once a
					# frame (caches catch the neighbouring and
					# repeated reads), the pixel written and,
					# for blending, read back: 4 bytes each.
					bytes = 4 * v[4] + 8
					ta = px * v[2] / (f[2] * f[3])
					tt = px * v[1] / f[4]
					tm = px * bytes / f[5]
					tp = ta; bp = "ALU"
					if (tt > tp) { tp = tt; bp = "tex" }
					if (tm > tp) { tp = tm; bp = "mem" }
					t += tp
					b = b (j > 1 ? "+" : "") bp
				}
				if (raw)
					printf "%.9g ", t
				else
					printf " %6.2f%% %-7s", 100 * t * 60, b
			}
		}
	}'
}

echo
echo "Pixel shader cost per pixel, on paper (HLSL as libobs makes it for"
echo "Direct3D 11, SPIR-V by glslang + spirv-opt -O, bench/cost/shader-count.awk)"
echo "and a roofline estimate: share of a 60 fps frame, with its bound"
printf '%-24s %4s %5s %4s %4s | %-33s | %-33s\n' "" "" "lane" "" "" \
	"UHD 620" "GTX 1650"
printf '%-24s %4s %5s %4s %4s | %-16s %-16s | %-16s %-16s\n' pass tex \
	-ops sfu B/px 1080p 2160p 1080p 2160p
row() { # label counts
	local c=$2
	read -r tex alu sfu textures <<<"$c"
	printf '%-24s %4d %5d %4d %4d |%s\n' "$1" "$tex" "$alu" "$sfu" \
		$((4 * textures + 8)) "$(estimate "$c")"
}
for p in "${passes[@]}"; do
	IFS='|' read -r name _ <<<"$p"
	row "$name" "${counts[$name]}"
done

echo
echo "Our key, step by step: the count with the step taken out, the step's"
echo "share of our texture reads and lane-ops, and what it adds to our pass's"
echo "share of a 60 fps frame at 1080p (2160p: four times as much)"
printf '%-24s %4s %5s %9s %9s %10s %10s\n' "without" tex lane-ops "tex share" \
	"ALU share" "UHD 620" "GTX 1650"
read -r otex oalu _ <<<"${counts[ours]}"
t_full=$(RAW=1 estimate "${counts[ours]}")
for s in "${steps[@]}"; do
	if [ -z "${counts[without-$s]}" ]; then
		printf '%-24s %4s %5s\n' "$s" n/a n/a
		continue
	fi
	read -r tex alu _ <<<"${counts[without-$s]}"
	t_without=$(RAW=1 estimate "${counts[without-$s]}")
	awk -v s="$s" -v t="$tex" -v a="$alu" -v ot="$otex" -v oa="$oalu" \
		-v full="$t_full" -v without="$t_without" 'BEGIN {
		split(full, f, " "); split(without, w, " ")
		printf "%-24s %4d %5d %8.1f%% %8.1f%% %9.2f%% %9.2f%%\n", s, t, a,
			100 * (ot - t) / ot, 100 * (oa - a) / oa,
			6000 * (f[1] - w[1]), 6000 * (f[3] - w[3]) }'
done

echo
echo "As drawn in the timing run above: ours and the floor-copy add the"
echo "copy libobs makes of the camera first (an image-source pass); the"
echo "peer is the host's chroma key (v2) over an image source of the picture"
printf '%-24s %-33s | %-33s\n' configuration "UHD 620 1080p, 2160p" \
	"GTX 1650 1080p, 2160p"
config() { # label, then each pass's counts
	printf '%-24s%s\n' "$1" "$(estimate "${@:2}")"
}
config floor "${counts[floor]}"
config floor-copy "${counts[image source]}" "${counts[floor]}"
config ours "${counts[image source]}" "${counts[ours]}"
config peer "${counts[image source]}" "${counts[host chroma key v2]}"
ratio() { # label, then two configurations' times (raw)
	awk -v l="$1" -v a="$2" -v b="$3" 'BEGIN { split(a, x, " ")
		split(b, y, " "); printf "%-24s", l
		for (i = 1; i <= 4; i++) printf " %7.2f         ", x[i] / y[i]
		printf "\n" }'
}
t_ours=$(RAW=1 estimate "${counts[image source]}" "${counts[ours]}")
t_copy=$(RAW=1 estimate "${counts[image source]}" "${counts[floor]}")
t_floor=$(RAW=1 estimate "${counts[floor]}")
t_peer=$(RAW=1 estimate "${counts[image source]}" "${counts[host chroma key v2]}")
echo
echo "Ratios of those estimates, beside llvmpipe's measured ones (the timing run)"
printf '%-24s %-33s | %-33s\n' ratio "UHD 620 1080p, 2160p" \
	"GTX 1650 1080p, 2160p"
ratio "ours / floor" "$t_ours" "$t_floor"
ratio "ours / floor-copy" "$t_ours" "$t_copy"
ratio "ours / peer" "$t_ours" "$t_peer"
cat <<'NOTE'
(Model: each pass takes the longest of three times, each at the GPU's peak:
lane-ops / (lanes x clock), texture reads / bilinear texel rate (a point
read costs a filtered one), bytes / memory bandwidth with each texture read
once a frame and the pixel written and read back for blending, 4 bytes
each. Lane-ops: one per component of an arithmetic result, four for a
division, square root or power; moves and swizzles free. Real shaders reach
a fraction of every peak, the integrated GPU shares its memory with the CPU
and libobs's own passes (the canvas, the output) are not counted.)
NOTE
if [ -n "$failed" ]; then
	echo "the effect no longer has what the edits for these steps expect:$failed" >&2
	exit 1
fi
