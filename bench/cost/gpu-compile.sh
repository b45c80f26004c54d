#!/usr/bin/env bash
# What each pixel pass costs as the GPUs' own shader compilers make it, with
# no GPU: the pass's HLSL as libobs makes it for Direct3D 11
# (tessaline-d3d11-hlsl: libobs's effect parser and shader processor), its
# vertex and pixel shader compiled to SPIR-V by glslang's HLSL front end,
# then built into a Vulkan graphics pipeline by Mesa's drivers, whose
# compilers report on the code they made (tessaline-pipeline-stats), for
# each GPU family of the targets:
#   - AMD: RADV and its ACO compiler (RADV_FORCE_FAMILY gives a device with
#     no GPU behind it): instructions, ACO's estimate of a wave's cycles
#     (its inverse throughput), registers, the waves a SIMD holds, spills.
#     Raven (GCN 5), Polaris 10 (GCN 4) and Navi 23 (RDNA 2) by this
#     machine's Mesa; Navi 31 (RDNA 3) and Navi 48 (RDNA 4) by Debian 13's
#     Mesa 25 (mesa-debian13.sh finds or makes its tree), whose ACO models
#     them;
#   - Intel: ANV on Mesa's no-op DRM shim, built once by
#     build-mesa-intel.sh (Debian ships no shim): SIMD8 and SIMD16
#     instructions and the compiler's cycle estimate, spills and fills.
#     Kaby Lake (Gen 9), Ice Lake (Gen 11), Tiger Lake and Raptor Lake
#     (Gen 12), DG2 (Xe-HPG, Arc).
# Beside them the paper count of gpu-estimate.sh (shader-count.awk after
# spirv-opt -O): texture reads and lane-ops. Our key is measured whole and
# without each of its steps (variants.sh edits the effect's text; an edit
# that no longer applies gets "n/a" and the script fails at the end), beside
# the floor, the host's Chroma Key (v2) and image source, and the quality
# benchmark's naive and true-screen keys. The table of passes is of one AMD
# and one Intel target; then each target's ratios, ours / (the host's key +
# the image source), and the worst of them.
#
#   bash bench/cost/gpu-compile.sh                 the whole table
#   bash bench/cost/gpu-compile.sh --only EFFECT   that effect (technique
#       Draw) beside the host's key and image source, with the ratios;
#       --steps adds the effect without each step
#   bash bench/cost/gpu-compile.sh --check         are the compilers here?
# INTEL=0 leaves Intel out; INTEL=auto takes it only when Mesa is built
# (run.sh), INTEL=1 (default) builds it when missing. MESA25 the same for
# Debian 13's Mesa (auto: only when its tree is there). AMD_FAMILY (raven)
# and INTEL_PLATFORM (kbl) pick the table's targets; TARGETS the targets of
# the ratios, e.g. TARGETS="navi23 mesa25:navi31 intel:kbl" (an AMD family
# of this machine's Mesa, one of Mesa 25's, an Intel platform).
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
mesa25_mode=${MESA25:-1}
# A target: amd:FAMILY (this machine's Mesa), mesa25:FAMILY (Debian 13's)
# or intel:PLATFORM; a bare name is an AMD family of this machine's Mesa.
read -r -a targets <<<"${TARGETS:-amd:raven amd:polaris10 amd:navi23 \
mesa25:navi23 mesa25:navi31 mesa25:gfx1201 intel:kbl intel:icl intel:tgl \
intel:rpl intel:dg2}"
for i in "${!targets[@]}"; do
	[[ ${targets[i]} == *:* ]] || targets[i]=amd:${targets[i]}
done
# (The ratios call Mesa 25's targets FAMILY/25.)
gloss() { # target: what GPUs it stands for
	case ${1#*:} in
	raven) echo "Raven, GCN 5 (Vega 8 laptop APU)" ;;
	polaris10) echo "Polaris 10, GCN 4 (RX 470-580)" ;;
	navi23) echo "Navi 23, RDNA 2 (RX 6600)" ;;
	navi31) echo "Navi 31, RDNA 3 (RX 7900)" ;;
	gfx1201) echo "Navi 48, RDNA 4 (RX 9070)" ;;
	kbl) echo "Kaby Lake GT2, Gen 9 (UHD 620)" ;;
	icl) echo "Ice Lake GT2, Gen 11" ;;
	tgl) echo "Tiger Lake GT2, Gen 12 (Xe)" ;;
	rpl) echo "Raptor Lake-S, Gen 12" ;;
	dg2) echo "DG2, Xe-HPG (Arc A770M)" ;;
	*) echo "${1#*:}" ;;
	esac
}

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

# prepare NAME MODE SCRIPT: the prefix SCRIPT prints, run as MODE says
# (0: none, auto: only when there, else made when missing).
prepare() {
	local out log
	case $2 in
	0) return 0 ;;
	auto) bash "$3" --check 2>/dev/null || true ;;
	*)
		if ! out=$(bash "$3" --check 2>/dev/null); then
			echo "making $1, once ($3)" >&2
			log=$(mktemp /tmp/tessaline-mesa-build-XXXXXX.log)
			out=$(bash "$3" 2>"$log" | tail -n 1) ||
				{ tail -n 30 "$log" >&2; rm -f "$log"; return 1; }
			rm -f "$log"
		fi
		echo "$out" ;;
	esac
}
intel_prefix=$(prepare "Mesa's Intel driver with its DRM shim" "$intel_mode" \
	bench/cost/build-mesa-intel.sh) || exit 1
mesa25_root=$(prepare "a Debian 13 tree with Mesa 25's drivers" \
	"$mesa25_mode" bench/cost/mesa-debian13.sh) || exit 1

# The targets there are drivers for, and the table's two.
all=() left_out=()
for t in "${targets[@]}" "amd:$family" "intel:$platform"; do
	[[ " ${all[*]} ${left_out[*]} " != *" $t "* ]] || continue
	case $t in
	intel:*) [ -n "$intel_prefix" ] || { left_out+=("$t"); continue; } ;;
	mesa25:*) [ -n "$mesa25_root" ] || { left_out+=("$t"); continue; } ;;
	esac
	all+=("$t")
done

scratch=$(mktemp -d /tmp/tessaline-gpu-compile-XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# No driver's shader cache: every figure is of a fresh compile, and
# nothing is written into the home directory.
export MESA_SHADER_CACHE_DISABLE=true MESA_GLSL_CACHE_DISABLE=true

if [ -n "$mesa25_root" ]; then
	# Mesa 25's RADV through the tree's own loader and libraries (our
	# tool, built here, runs on its newer C library); its ICD file names
	# the driver by path.
	libs=$mesa25_root/usr/lib/x86_64-linux-gnu
	cat >"$scratch/radv25.json" <<-JSON
		{"file_format_version": "1.0.0", "ICD": {"api_version": "1.3.0",
		 "library_path": "$libs/libvulkan_radeon.so"}}
	JSON
	mesa25=$(awk '/^Package: mesa-vulkan-drivers$/ { p = 1 }
		p && /^Version:/ { print $2; exit }' "$mesa25_root/var/lib/dpkg/status")
fi
compile() { # target stats-arguments...
	local t=$1
	shift
	case $t in
	amd:*)
		VK_ICD_FILENAMES=$radv VK_DRIVER_FILES=$radv \
			RADV_FORCE_FAMILY=${t#*:} "$stats" "$@" ;;
	mesa25:*)
		VK_ICD_FILENAMES=$scratch/radv25.json \
			VK_DRIVER_FILES=$scratch/radv25.json RADV_FORCE_FAMILY=${t#*:} \
			"$mesa25_root/lib64/ld-linux-x86-64.so.2" --library-path \
			"$libs:$mesa25_root/lib/x86_64-linux-gnu" "$stats" "$@" ;;
	intel:*)
		local icd=$intel_prefix/share/vulkan/icd.d/intel_icd.x86_64.json
		LD_PRELOAD=$intel_prefix/lib/libintel_noop_drm_shim.so \
			INTEL_STUB_GPU_PLATFORM=${t#*:} \
			VK_ICD_FILENAMES=$icd VK_DRIVER_FILES=$icd "$stats" "$@" ;;
	esac
}

# measure NAME EFFECT [TECHNIQUE]: writes NAME.paper ("tex lane-ops") and
# for each target T the file NAME@T: on AMD "instructions throughput VGPRs
# waves SGPRs spills", on Intel "SIMD8-instructions cycles
# SIMD16-instructions cycles spills fills" ("-" for a width not compiled;
# spills and fills of both widths); fails with its reason on stderr.
measure() {
	local name=$1 effect=$2 technique=${3:-Draw} dir="$scratch/$1" t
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
	for t in "${all[@]}"; do
		compile "$t" "$dir/vs.spv" "$dir/ps.spv" >"$dir/$t" 2>"$dir/log" || {
			cat "$dir/log" >&2
			echo "$name: the compiler of $t fails on $effect" >&2
			return 1
		}
		case $t in
		intel:*) awk -F'\t' '$1 == "stat" && $3 == "fragment" {
				split($4, w, " "); v[w[1] "/" $5] = $6 }
			function get(k) { return (k in v) ? v[k] : "-" }
			END {
				if (!("SIMD8/Instruction Count" in v) &&
				    !("SIMD16/Instruction Count" in v))
					exit 1
				print get("SIMD8/Instruction Count"),
					get("SIMD8/Cycle Count"),
					get("SIMD16/Instruction Count"),
					get("SIMD16/Cycle Count"),
					v["SIMD8/Spill Count"] + v["SIMD16/Spill Count"],
					v["SIMD8/Fill Count"] + v["SIMD16/Fill Count"]
			}' "$dir/$t" ;;
		*) awk -F'\t' '$1 == "stat" && $3 == "fragment" { v[$5] = $6 }
			END {
				if (!("Instructions" in v) ||
				    !("Inverse Throughput" in v))
					exit 1
				print v["Instructions"], v["Inverse Throughput"],
					v["VGPRs"], v["Subgroups per SIMD"], v["SGPRs"],
					v["Spilled SGPRs"] + v["Spilled VGPRs"]
			}' "$dir/$t" ;;
		esac >"$scratch/$name@$t" || {
			echo "$name: $t gives no statistics of the pixel shader" >&2
			return 1
		}
	done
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
fields() { # file count: its figures, or n/a
	if [ -s "$scratch/$1" ]; then
		cat "$scratch/$1"
	else
		local i out=
		for ((i = 0; i < $2; i++)); do out="$out n/a"; done
		echo "$out"
	fi
}
row() { # name label
	[ ! -f "$scratch/$1.failed" ] || failed="$failed $1"
	local paper amd intel
	read -r -a paper <<<"$(fields "$1.paper" 2)"
	read -r -a amd <<<"$(fields "$1@amd:$family" 6)"
	if [ -n "$intel_prefix" ]; then
		read -r -a intel <<<"$(fields "$1@intel:$platform" 6)"
	else
		intel=(- - - - - -)
	fi
	local spills="${intel[4]}/${intel[5]}"
	[ "${intel[4]}" != n/a ] || spills=n/a
	printf '%-24s %4s %5s | %5s %5s %4s %5s %4s %5s | %5s %6s %6s %6s %7s\n' \
		"$2" "${paper[@]}" "${amd[@]}" "${intel[0]}" "${intel[1]}" \
		"${intel[2]}" "${intel[3]}" "$spills"
}

device() { # target: the device its first pass ran on
	cat "$scratch"/*/"$1" 2>/dev/null | awk -F'\t' '$1 == "device" { print $2; exit }'
}
echo
mesa=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers)
echo "Pixel shaders as the GPUs' own compilers make them, with no GPU: libobs's"
echo "HLSL for Direct3D 11, glslang to SPIR-V, Mesa $mesa's Vulkan drivers"
[ -z "$mesa25_root" ] || echo "and Debian 13's Mesa $mesa25 ($mesa25_root)."
echo "  paper: texture reads and lane-ops (bench/cost/shader-count.awk)"
echo "  AMD: RADV_FORCE_FAMILY=$family, $(device "amd:$family"), $(gloss "$family"):"
echo "    instructions, ACO's cycles a wave (its inverse throughput), VGPRs,"
echo "    the waves a SIMD holds with them, SGPRs, spilled registers"
if [ -n "$intel_prefix" ]; then
	echo "  Intel: INTEL_STUB_GPU_PLATFORM=$platform on Mesa's no-op DRM shim,"
	echo "    $(device "intel:$platform"), $(gloss "$platform"): instructions"
	echo "    and cycle estimate of the SIMD8 and SIMD16 code, spills/fills of"
	echo "    both"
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

# Each target: ours / (host key v2 + image source), as the peer draws the
# picture as an image source below the host's key; then the worst of them.
# ratios NAME: NAME's ratios on each target, a line each width
# ("target width instructions time-like spills"), into NAME.ratios; prints
# the table of them with --table.
ratios() {
	local t n
	: >"$scratch/$1.ratios"
	for t in "${all[@]}"; do
		for n in "$1" key image; do
			[ -s "$scratch/$n@$t" ] || {
				[ "${2:-}" != --table ] ||
					printf '%-10s %-33s | n/a (a pass failed)\n' \
						"${t#*:}" "$(gloss "$t")"
				continue 2
			}
		done
		awk -v t="$t" -v gloss="$(gloss "$t")" -v table="${2:-}" \
			-v o="$(cat "$scratch/$1@$t")" -v k="$(cat "$scratch/key@$t")" \
			-v i="$(cat "$scratch/image@$t")" 'BEGIN {
			split(o, a, " "); split(k, b, " "); split(i, c, " ")
			name = t; sub(/^[^:]*:/, "", name)
			if (t ~ /^mesa25:/) name = name "/25"
			r1 = a[1] / (b[1] + c[1]); r2 = a[2] / (b[2] + c[2])
			if (t ~ /^intel:/) {
				r3 = a[3] / (b[3] + c[3]); r4 = a[4] / (b[4] + c[4])
				if (table)
					printf "%-10s %-33s | %6.2f %6.2f | %6.2f %6.2f | %-9s %d+%d\n",
						name, gloss, r1, r2, r3, r4, "", a[5], a[6]
				print name, "SIMD8", r1, r2, a[5] + a[6] > "/dev/stderr"
				print name, "SIMD16", r3, r4, 0 > "/dev/stderr"
			} else {
				if (table)
					printf "%-10s %-33s | %6.2f %6.2f | %6s %6s | %-9s %d\n",
						name, gloss, r1, r2, "", "", a[3] " / " b[3], a[6]
				print name, "-", r1, r2, a[6] > "/dev/stderr"
			}
		}' 2>>"$scratch/$1.ratios"
	done
}
worst() { # NAME: the worst of its ratios, and where
	[ -s "$scratch/$1.ratios" ] || { echo "n/a"; return; }
	awk '{
			w = $2 == "-" ? $1 : $1 " " $2
			if ($3 > wi) { wi = $3; wit = w }
			if ($4 > wt) { wt = $4; wtt = w }
			sp += $5
		}
		END {
			printf "instructions %.2f (%s), time-like %.2f (%s); spills %d\n",
				wi, wit, wt, wtt, sp
		}' "$scratch/$1.ratios"
}
echo
echo "ours / (host key v2 + image source) on each target: instructions and"
echo "the time-like figure (AMD: ACO's throughput; Intel: cycles), SIMD8 and"
echo "SIMD16 on Intel; registers ours / the host key's; spills (+ fills) of ours"
printf '%-10s %-33s | %6s %6s | %6s %6s | %-9s %s\n' target "" instr time \
	instr16 time16 VGPRs spills
ratios ours --table
echo "worst: $(worst ours)"
if [ ${#steps[@]} -gt 0 ]; then
	# What each step costs on every target: the worst ratios without it.
	echo "without each step, the worst over the targets:"
	for s in "${steps[@]}"; do
		ratios "without-$s"
		printf '  %-8s %s\n' "$s" "$(worst "without-$s")"
	done
fi
[ ${#left_out[@]} -eq 0 ] || echo "left out: ${left_out[*]} (INTEL=$intel_mode," \
	"MESA25=$mesa25_mode)"

if [ -n "$failed" ]; then
	echo "no figures for:$failed (see the messages above)" >&2
	exit 1
fi
