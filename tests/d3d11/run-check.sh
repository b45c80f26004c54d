#!/usr/bin/env bash
# The Direct3D 11 check of an effect (ctest's d3d11.effect runs it on
# data/chromakey.effect):
#  1. the HLSL libobs's Direct3D 11 renderer makes of it, with libobs's own
#     effect parser and shader processor (tessaline-d3d11-hlsl);
#  2. the real libobs here draws the cases with OpenGL through our filter
#     and records what the filter is handed (tessaline-d3d11-reference);
#  3. under Wine, D3DCompile compiles the HLSL as libobs does and Direct3D
#     11 draws the cases with libobs's bindings (tessaline-d3d11-draw.exe);
#  4. the two are compared pixel by pixel.
# Fails on the first step that fails, saying which; a compile error names
# the effect's line. Needs an X display (run under tools/xvfb.sh).
set -euo pipefail

usage() {
	echo "usage: run-check.sh --hlsl TOOL --reference TOOL --draw EXE" \
		"--module MODULE --picture PATH --samples DIR --data DIR" \
		"--work DIR EFFECT" >&2
	exit 2
}
while [ $# -gt 1 ]; do
	case $1 in
	--hlsl) hlsl=$2 ;;
	--reference) reference=$2 ;;
	--draw) draw=$2 ;;
	--module) module=$2 ;;
	--picture) picture=$2 ;;
	--samples) samples=$2 ;;
	--data) data=$2 ;;
	--work) work=$2 ;;
	*) usage ;;
	esac
	shift 2
done
[ $# -eq 1 ] || usage
effect=$(realpath "$1")
for v in hlsl reference draw module picture samples data work; do
	[ -n "${!v:-}" ] || usage
done

step() {
	echo "== $*"
}
fail() {
	echo "FAIL: $*"
	exit 1
}

rm -rf "$work"
mkdir -p "$(dirname "$picture")"
for mode in key colour alpha; do
	mkdir -p "$work/data-$mode"
	cp -r "$data/." "$work/data-$mode/"
done
cp "$effect" "$work/data-key/chromakey.effect"

step "HLSL of $effect, by libobs's effect parser and Direct3D 11 shader processor"
"$hlsl" "$effect" "$work" || fail "libobs's parser rejects $effect"
grep '^shader\|^param\|^sampler' "$work/layout.txt" | sed 's/^/  /'

step "OpenGL: the real libobs draws the cases through the filter"
for mode in key colour alpha; do
	"$reference" prepare "$work" "$module" "$picture" \
		"$samples/green-screen.png" "$samples/background.png" $mode ||
		fail "the OpenGL side did not draw ($mode)"
done
"$reference" image "$work" || fail "no record of the source's texture"

step "Direct3D 11 under $(wine --version 2>/dev/null): D3DCompile and the draws"
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml="
wine "$draw" "$(winepath -w "$work")" "$(winepath -w "$effect")" "$effect" ||
	fail "Direct3D 11 did not compile or draw $effect (above)"

step "Direct3D 11 against OpenGL"
"$reference" compare "$work" || fail "Direct3D 11 draws $effect otherwise"
