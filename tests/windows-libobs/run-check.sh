#!/usr/bin/env bash
# The Windows DLL in the real Windows libobs under Wine.
#
#   run-check.sh cases --reference TOOL --module MODULE --picture PATH
#                --samples DIR --data DIR --work DIR
#     (ctest's windows.libobs-cases) The Linux module in the real libobs
#     here draws the cases with OpenGL (tessaline-d3d11-reference prepare
#     ... key), which also writes each case's camera and picture; the
#     filter's name in each locale is taken from the locale files.
#
#   run-check.sh RENDERER --reference TOOL --noobs DIR --host EXE --zip ZIP
#                --cases DIR --work DIR
#     (windows.libobs-d3d11, windows.libobs-opengl) A Wine prefix of its
#     own, made anew in DIR, gets an OBS install tree made from the
#     Windows libobs of the noobs package (bin\64bit, obs-plugins\64bit with
#     image-source and obs-filters, data\libobs) and our zip extracted into
#     C:\ProgramData\obs-studio\plugins, where a user extracts it.
#     tessaline-libobs-host.exe, started in bin\64bit as OBS is, draws the
#     cases with RENDERER (libobs-d3d11.dll, libobs-opengl.dll) through the
#     DLL that libobs finds there, and its frames are compared with the
#     Linux module's pixel by pixel. A later --zip replaces an earlier one.
#
# Needs an X display (run under tools/xvfb.sh).
set -euo pipefail

usage() {
	sed -n '3,21p' "$0" | sed 's/^# \{0,1\}//' >&2
	exit 2
}
[ $# -gt 0 ] || usage
command=$1
shift
while [ $# -gt 0 ]; do
	[ $# -gt 1 ] || usage
	case $1 in
	--reference) reference=$2 ;;
	--module) module=$2 ;;
	--picture) picture=$2 ;;
	--samples) samples=$2 ;;
	--data) data=$2 ;;
	--noobs) noobs=$2 ;;
	--host) host=$2 ;;
	--zip) zip=$2 ;;
	--cases) cases=$2 ;;
	--work) work=$2 ;;
	*) usage ;;
	esac
	shift 2
done
need() {
	for v in "$@"; do
		[ -n "${!v:-}" ] || usage
	done
}

step() {
	echo "== $*"
}
fail() {
	echo "FAIL: $*"
	exit 1
}

if [ "$command" = cases ]; then
	need reference module picture samples data work
	rm -rf "$work"
	mkdir -p "$work/data-key" "$(dirname "$picture")"
	cp -r "$data/." "$work/data-key/"
	step "OpenGL: the Linux module in the real libobs here draws the cases"
	"$reference" prepare "$work" "$module" "$picture" \
		"$samples/green-screen.png" "$samples/background.png" key ||
		fail "the OpenGL side did not draw"
	cat "$work/libobs-cases.txt"
	# The filter's name in each locale, as its locale file says it.
	for ini in "$data"/locale/*.ini; do
		name=$(grep -v '^#' "$ini" | head -1 |
			sed 's/^[^=]*=//; s/^"//; s/"$//')
		[ -n "$name" ] || fail "no name in $ini"
		echo "$(basename "$ini" .ini) $name"
	done >"$work/names.txt"
	cat "$work/names.txt"
	exit
fi

renderer=$command
case $renderer in
libobs-d3d11.dll)
	# Direct3D 11 reads an unbound texture as transparent black, so
	# without a picture the filter draws as with a transparent one.
	against=(missing_picture=transparent_picture) ;;
libobs-opengl.dll)
	against=() ;;
*) usage ;;
esac
need reference noobs host zip cases work
[ -s "$cases/libobs-cases.txt" ] || fail "no cases in $cases"
rm -rf "$work"
cp -r "$cases" "$work"
export WINEPREFIX=$work/wineprefix
rm -f "$work"/*.libobs.bgra

step "A Wine prefix with an OBS install tree and our zip in ProgramData"
# No Mono or Gecko to install; winedbg off, so that a crash ends the
# process instead of waiting for a debugger.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
wineboot --init >/dev/null 2>&1 || fail "wineboot could not make $WINEPREFIX"
wineserver --wait
drive_c=$WINEPREFIX/drive_c
obs="$drive_c/Program Files/obs-studio"
mkdir -p "$obs/bin/64bit" "$obs/obs-plugins/64bit" "$obs/data/obs-plugins"
ln -s "$noobs"/dist/bin/*.dll "$obs/bin/64bit/"
ln -s "$noobs/dist/data/effects" "$obs/data/libobs"
for plugin in image-source obs-filters; do
	ln -s "$noobs/dist/obs-plugins/$plugin.dll" "$obs/obs-plugins/64bit/"
	ln -s "$noobs/dist/data/obs-plugins/$plugin" "$obs/data/obs-plugins/"
done
cp "$host" "$obs/bin/64bit/"
plugins=$drive_c/ProgramData/obs-studio/plugins
mkdir -p "$plugins"
unzip -q "$zip" -d "$plugins" || fail "cannot extract $zip"
(cd "$plugins" && find . -type f | sort |
	sed 's|^\./|  C:/ProgramData/obs-studio/plugins/|')

step "The Windows libobs under $(wine --version 2>/dev/null) with $renderer"
rc=0
(cd "$obs/bin/64bit" &&
	wine "$(basename "$host")" "$renderer" "$(winepath -w "$work")") ||
	rc=$?
wineserver --wait
if [ $rc -ne 0 ]; then
	echo "libobs's log ($work/libobs.log), its last lines:"
	tail -n 30 "$work/libobs.log" | sed 's/^/  /'
	fail "the Windows libobs host failed (above)"
fi

step "The Windows libobs against the Linux module"
"$reference" compare "$work" libobs "${against[@]}" ||
	fail "the Windows libobs draws otherwise"
