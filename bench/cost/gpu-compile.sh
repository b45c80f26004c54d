#!/usr/bin/env bash
# What each pixel pass costs as the GPUs' own shader compilers make it, with
# no GPU: the pass's HLSL as libobs makes it for Direct3D 11
# (tessaline-d3d11-hlsl: libobs's effect parser and shader processor), its
# vertex and pixel shader compiled to SPIR-V by glslang's HLSL front end,
# then built into a Vulkan graphics pipeline by two of Mesa's drivers, whose
# compilers report on the code they made (tessaline-pipeline-stats):
#   - AMD: RADV with its ACO compiler for a Raven Ridge APU (Vega 8, the
#     laptop kind; RADV_FORCE_FAMILY gives a device with no GPU behind it):
#     instructions, ACO's estimate of a wave's cycles (its inverse
#     throughput), registers, the waves a SIMD holds, spills;
#   - Intel: ANV for Kaby Lake GT2 (the UHD 620's GPU) on Mesa's no-op DRM
#     shim, built once by build-mesa-intel.sh (Debian ships no shim):
#     SIMD8 and SIMD16 instructions and the compiler's cycle estimate,
#     spills and fills.
# Beside them the paper count of gpu-estimate.sh (shader-count.awk after
# spirv-opt -O): texture reads and lane-ops. Our key is measured whole and
# without each of its steps (variants.sh edits the effect's text; an edit
# that no longer applies gets "n/a" and the script fails at the end), beside
# the floor, the host's Chroma Key (v2) and image source, and the quality
# benchmark's naive and true-screen keys.
#
#   bash bench/cost/gpu-compile.sh                 the whole table
#   bash bench/cost/gpu-compile.sh --only EFFECT   that effect (technique
#       Draw) beside the host's key and image source, with the ratios;
#       --steps adds the effect without each step
#   bash bench/cost/gpu-compile.sh --check         are the compilers here?
# INTEL=0 leaves Intel out; INTEL=auto takes it only when Mesa is built
# (run.sh), INTEL=1 (default) builds it when missing. AMD_FAMILY (raven)
# and INTEL_PLATFORM (kbl) pick other GPUs of the drivers' lists.
# Installs what it needs with apt-get when missing (the benchmark's own
# packages, not CI's) and builds its tools in build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

usage() {
	sed -n '/^#   bash/,/^# packages/p' "$0" | sed 's/^# \{0,1\}//' >&2
}
only='' with_steps=0 check=0
while [ $# -gt 0 ]; do
	case $1 in
	--only) [ $# -ge 2 ] || { usage; exit 2; }; only=$2; shift 2 ;;
	--steps) with_steps=1; shift ;;
	--check) check=1; shift ;;
	-h | --help) usage; exit 0 ;;
	*) usage; exit 2 ;;
	esac
done
[ -z "$only" ] || [ -f "$only" ] || { echo "no effect $only" >&2; exit 2; }
family=${AMD_FAMILY:-raven}
platform=${INTEL_PLATFORM:-kbl}
intel_mode=${INTEL:-1}

packages="glslang-tools spirv-tools libvulkan-dev mesa-vulkan-drivers"
missing=
for p in $packages; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
		missing="$missing $p"
done
radv_icd() { compgen -G '/usr/share/vulkan/icd.d/radeon_icd.*.json' | head -n 1; }
if [ "$check" = 1 ]; then
	[ -z "$missing" ] || { echo "not installed:$missing" >&2; exit 1; }
	[ -n "$(radv_icd)" ] || { echo "no RADV driver (radeon_icd)" >&2; exit 1; }
	[ -f build/CMakeCache.txt ] || { echo "no build/ configured" >&2; exit 1; }
	exit 0
fi
if [ -n "$missing" ]; then
	echo "installing$missing" >&2
	# shellcheck disable=SC2086
	apt-get install -y --no-install-recommends $missing >&2
fi
radv=$(radv_icd)
[ -n "$radv" ] || { echo "mesa-vulkan-drivers has no RADV ICD" >&2; exit 1; }

if [ ! -f build/CMakeCache.txt ]; then
	bash tools/install-deps.sh
	cmake --preset default
fi
tools="tessaline-d3d11-hlsl tessaline-pipeline-stats"
# shellcheck disable=SC2086
if ! cmake --build build -j4 --target $tools >/dev/null 2>&1; then
	# The build may have been configured before Vulkan's headers were
	# installed: configure again, then show what fails.
	cmake build >/dev/null
	cmake --build build -j4 --target $tools >/dev/null
fi
hlsl=build/tests/d3d11/tessaline-d3d11-hlsl
stats=build/bench/cost/tessaline-pipeline-stats

intel_prefix=
case $intel_mode in
0) ;;
auto) intel_prefix=$(bash bench/cost/build-mesa-intel.sh --check) ||
	intel_prefix= ;;
*)
	if ! intel_prefix=$(bash bench/cost/build-mesa-intel.sh --check); then
		echo "building Mesa's Intel driver with its DRM shim, once" \
			"(bench/cost/build-mesa-intel.sh)" >&2
		log=$(mktemp /tmp/tessaline-mesa-build-XXXXXX.log)
		intel_prefix=$(bash bench/cost/build-mesa-intel.sh 2>"$log" |
			tail -n 1) || { tail -n 30 "$log" >&2; exit 1; }
		rm -f "$log"
	fi ;;
esac

scratch=$(mktemp -d /tmp/tessaline-gpu-compile-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# No driver's shader cache: every figure is of a fresh compile, and
# nothing is written into the home directory.
export MESA_SHADER_CACHE_DISABLE=true MESA_GLSL_CACHE_DISABLE=true

amd() { # stats arguments...
	VK_ICD_FILENAMES=$radv VK_DRIVER_FILES=$radv RADV_FORCE_FAMILY=$family \
		"$stats" "$@"
}
intel_driver() {
	local icd=$intel_prefix/share/vulkan/icd.d/intel_icd.x86_64.json
	LD_PRELOAD=$intel_prefix/lib/libintel_noop_drm_shim.so \
		INTEL_STUB_GPU_PLATFORM=$platform \
		VK_ICD_FILENAMES=$icd VK_DRIVER_FILES=$icd "$stats" "$@"
}

# measure NAME EFFECT [TECHNIQUE]: writes NAME.paper ("tex lane-ops"),
# NAME.amd ("instructions throughput VGPRs waves SGPRs spills") and
# NAME.intel ("SIMD8-instructions cycles SIMD16-instructions cycles
# spills fills", "-" for a width not compiled) into the scratch directory;
# fails with its reason on stderr.
measure() {
	local name=$1 effect=$2 technique=${3:-Draw} dir="$scratch/$1"
	mkdir -p "$dir"
	"$hlsl" "$effect" "$dir" "$technique" >"$dir/log" 2>&1 || {
		cat "$dir/log" >&2
		echo "$name: libobs's effect parser rejects $effect" >&2
		return 1
	}
	# glslang binds each stage's resources from 0: the vertex shader's
	# constants go past the pixel shader's, so the two share one set.
	glslangValidator -D -V -S vert -e main --auto-map-bindings \
		--auto-map-locations --shift-UBO-binding 16 "$dir/vs.hlsl" \
		-o "$dir/vs.spv" >"$dir/log" 2>&1 &&
		glslangValidator -D -V -S frag -e main --auto-map-bindings \
			--auto-map-locations "$dir/ps.hlsl" -o "$dir/ps.spv" \
			>"$dir/log" 2>&1 || {
		grep -i error "$dir/log" >&2
		echo "$name: glslang rejects the HLSL of $effect" >&2
		return 1
	}
	spirv-opt -O "$dir/ps.spv" -o "$dir/opt.spv" &&
		spirv-dis "$dir/opt.spv" | awk -f bench/cost/shader-count.awk |
		awk '{ print $1, $2 }' >"$scratch/$name.paper" || {
		echo "$name: spirv-opt fails on $effect" >&2
		return 1
	}
	amd "$dir/vs.spv" "$dir/ps.spv" >"$dir/amd" 2>"$dir/log" || {
		cat "$dir/log" >&2
		echo "$name: RADV fails on $effect" >&2
		return 1
	}
	awk -F'\t' '$1 == "stat" && $3 == "fragment" { v[$5] = $6 }
		END {
			if (!("Instructions" in v) || !("Inverse Throughput" in v))
				exit 1
			print v["Instructions"], v["Inverse Throughput"], v["VGPRs"],
				v["Subgroups per SIMD"], v["SGPRs"],
				v["Spilled SGPRs"] + v["Spilled VGPRs"]
		}' "$dir/amd" >"$scratch/$name.amd" || {
		echo "$name: RADV gives no statistics of the pixel shader" >&2
		return 1
	}
	[ -n "$intel_prefix" ] || return 0
	intel_driver "$dir/vs.spv" "$dir/ps.spv" >"$dir/intel" 2>"$dir/log" || {
		cat "$dir/log" >&2
		echo "$name: ANV fails on $effect" >&2
		return 1
	}
	awk -F'\t' '$1 == "stat" && $3 == "fragment" {
			split($4, w, " "); v[w[1] "/" $5] = $6 }
		function get(k) { return (k in v) ? v[k] : "-" }
		END {
			if (!("SIMD8/Instruction Count" in v) &&
			    !("SIMD16/Instruction Count" in v))
				exit 1
			# spills and fills of the widest code
			wide = ("SIMD16/Spill Count" in v) ? "SIMD16" : "SIMD8"
			print get("SIMD8/Instruction Count"), get("SIMD8/Cycle Count"),
				get("SIMD16/Instruction Count"),
				get("SIMD16/Cycle Count"), get(wide "/Spill Count"),
				get(wide "/Fill Count")
		}' "$dir/intel" >"$scratch/$name.intel" || {
		echo "$name: ANV gives no statistics of the pixel shader" >&2
		return 1
	}
}

. bench/cost/variants.sh
measure_without() { # step effect
	effect_without "$1" "$2" >"$scratch/without-$1.effect" || return 1
	measure "without-$1" "$scratch/without-$1.effect"
}

host_key=/usr/share/obs/obs-plugins/obs-filters/chroma_key_filter_v2.effect
image=/usr/share/obs/libobs/default.effect
# name|label|effect
if [ -n "$only" ]; then
	ours=$only
	passes=("ours|$(basename "$only")|$only")
else
	ours=data/chromakey.effect
	passes=("ours|ours|$ours"
		"floor|floor|bench/cost/floor.effect")
fi
passes+=("key|host Chroma Key v2|$host_key"
	"image|image source|$image")
[ -n "$only" ] || passes+=("naive|naive|bench/quality/naive.effect"
	"truescreen|true-screen key|bench/quality/truescreen.effect")
steps=()
[ -n "$only" ] && [ "$with_steps" = 0 ] || steps=("${effect_steps[@]}")

# Every pass at once: each compile is a fraction of a second.
for p in "${passes[@]}"; do
	IFS='|' read -r name _ effect <<<"$p"
	(measure "$name" "$effect" || touch "$scratch/$name.failed") &
done
for s in "${steps[@]}"; do
	(measure_without "$s" "$ours" || touch "$scratch/without-$s.failed") &
done
wait

failed=
fields() { # name kind count: the figures, or n/a
	if [ -s "$scratch/$1.$2" ]; then
		cat "$scratch/$1.$2"
	else
		local i out=
		for ((i = 0; i < $3; i++)); do out="$out n/a"; done
		echo "$out"
	fi
}
row() { # name label
	[ ! -f "$scratch/$1.failed" ] || failed="$failed $1"
	local paper amd intel
	read -r -a paper <<<"$(fields "$1" paper 2)"
	read -r -a amd <<<"$(fields "$1" amd 6)"
	if [ -n "$intel_prefix" ]; then
		read -r -a intel <<<"$(fields "$1" intel 6)"
	else
		intel=(- - - - - -)
	fi
	local spills="${intel[4]}/${intel[5]}"
	[ "${intel[4]}" != n/a ] || spills=n/a
	printf '%-24s %4s %5s | %5s %5s %4s %5s %4s %5s | %5s %6s %6s %6s %7s\n' \
		"$2" "${paper[@]}" "${amd[@]}" "${intel[0]}" "${intel[1]}" \
		"${intel[2]}" "${intel[3]}" "$spills"
}

device() { # driver: the device its first pass ran on
	cat "$scratch"/*/"$1" 2>/dev/null | awk -F'\t' '$1 == "device" { print $2; exit }'
}
echo
mesa=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers)
gloss() { case $1 in raven) echo ", a Vega 8 laptop APU" ;;
	kbl) echo ", Kaby Lake GT2 as in the UHD 620" ;; esac; }
echo "Pixel shaders as the GPUs' own compilers make them, with no GPU: libobs's"
echo "HLSL for Direct3D 11, glslang to SPIR-V, Mesa $mesa's Vulkan drivers."
echo "  paper: texture reads and lane-ops (bench/cost/shader-count.awk)"
echo "  AMD: RADV_FORCE_FAMILY=$family, $(device amd)$(gloss "$family"):"
echo "    instructions, ACO's cycles a wave (its inverse throughput), VGPRs,"
echo "    the waves a SIMD holds with them, SGPRs, spilled registers"
if [ -n "$intel_prefix" ]; then
	echo "  Intel: INTEL_STUB_GPU_PLATFORM=$platform on Mesa's no-op DRM shim,"
	echo "    $(device intel)$(gloss "$platform"): instructions"
	echo "    and cycle estimate of the SIMD8 and SIMD16 code, spills/fills of"
	echo "    the wider"
else
	echo "  Intel: left out (INTEL=$intel_mode; bench/cost/build-mesa-intel.sh builds it)"
fi
printf '%-24s %10s | %-33s | %-36s\n' "" paper "AMD $family" "Intel $platform"
printf '%-24s %4s %5s | %5s %5s %4s %5s %4s %5s | %5s %6s %6s %6s %7s\n' \
	pass tex lanes instr cyc VGPR waves SGPR spill SIMD8 cyc SIMD16 cyc \
	spl/fil
for p in "${passes[@]}"; do
	IFS='|' read -r name label _ <<<"$p"
	row "$name" "$label"
done
if [ ${#steps[@]} -gt 0 ]; then
	if [ -n "$only" ]; then echo "$(basename "$ours") without:"; else echo "ours without:"; fi
	for s in "${steps[@]}"; do
		row "without-$s" "  $s"
	done
fi

# ours / (host key v2 + image source): the peer draws the picture as an
# image source below the host's key.
summary() {
	local o k i n
	for n in ours key image; do
		[ -s "$scratch/$n.paper" ] && [ -s "$scratch/$n.amd" ] || return 1
		[ -z "$intel_prefix" ] || [ -s "$scratch/$n.intel" ] || return 1
	done
	figures() { cat "$scratch/$1.paper" "$scratch/$1.amd" \
		"$scratch/$1.intel" 2>/dev/null | tr '\n' ' '; }
	o=$(figures ours) k=$(figures key) i=$(figures image)
	awk -v o="$o" -v k="$k" -v i="$i" 'BEGIN {
		split(o, a, " "); split(k, b, " "); split(i, c, " ")
		# fields: 1 tex 2 lanes | 3 instr 4 cyc 5 VGPR 6 waves 7 SGPR
		# 8 spill | 9 SIMD8 10 cyc 11 SIMD16 12 cyc 13 spills 14 fills
		printf "ours / (host key v2 + image source): paper %.2f lane-ops," \
			" %.2f reads | AMD %.2f instructions, %.2f cycles", \
			a[2] / (b[2] + c[2]), a[1] / (b[1] + c[1]),
			a[3] / (b[3] + c[3]), a[4] / (b[4] + c[4])
		if (11 in a && a[11] != "-" && b[11] != "-" && c[11] != "-")
			printf " | Intel SIMD16 %.2f instructions, %.2f cycles", \
				a[11] / (b[11] + c[11]), a[12] / (b[12] + c[12])
		if (9 in a)
			printf " (SIMD8 %.2f, %.2f)", a[9] / (b[9] + c[9]),
				a[10] / (b[10] + c[10])
		printf "\nVGPRs (AMD): ours %d, host key v2 %d (waves a SIMD: %d, %d)\n",
			a[5], b[5], a[6], b[6]
	}'
}
echo
summary || echo "ours / (host key v2 + image source): n/a (a pass failed)"

if [ -n "$failed" ]; then
	echo "no figures for:$failed (see the messages above)" >&2
	exit 1
fi
