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
#                --cases DIR --work DIR [--dxvk DIR --vulkan-icd JSON]
#     (windows.libobs-d3d11, windows.libobs-opengl, windows.libobs-dxvk) A
#     Wine prefix of its own, made anew in DIR, gets an OBS install tree
#     made from the Windows libobs of the noobs package (bin\64bit,
#     obs-plugins\64bit with image-source and obs-filters, data\libobs) and
#     our zip extracted into C:\ProgramData\obs-studio\plugins, where a user
#     extracts it. tessaline-libobs-host.exe, started in bin\64bit as OBS
#     is, draws the cases with RENDERER (libobs-d3d11.dll, libobs-opengl.dll)
#     through the DLL that libobs finds there, and its frames are compared
#     with the Linux module's pixel by pixel. A later --zip replaces an
#     earlier one. With --dxvk, Direct3D 11 is DXVK's (d3d11.dll and
#     dxgi.dll from DIR, as DXVK's packages name them, *.dll.so or *.dll)
#     in the prefix's system32 over the Vulkan driver of JSON (Mesa's
#     lavapipe) rather than Wine's wined3d, and libobs must say it draws
#     on that driver's device.
#
# Needs an X display (run under tools/xvfb.sh).
set -euo pipefail

usage() {
	sed -n '3,27p' "$0" | sed 's/^# \{0,1\}//' >&2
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
	--dxvk) dxvk=$2 ;;
	--vulkan-icd) vulkan_icd=$2 ;;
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
if [ -n "${dxvk:-}" ]; then
	[ "$renderer" = libobs-d3d11.dll ] || usage
	need vulkan_icd
	[ -f "$vulkan_icd" ] || fail "no Vulkan driver file $vulkan_icd" \
		"(Mesa's lavapipe: mesa-vulkan-drivers)"
	dxvk_dlls=()
	for dll in d3d11 dxgi; do
		found=
		for file in "$dxvk/$dll.dll.so" "$dxvk/$dll.dll"; do
			[ -f "$file" ] && found=$file && break
		done
		[ -n "$found" ] || fail "no $dll.dll of DXVK in $dxvk" \
			"(dxvk-wine64)"
		dxvk_dlls+=("$found")
	done
fi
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

if [ -n "${dxvk:-}" ]; then
	step "DXVK's Direct3D 11 in system32, over $(basename "$vulkan_icd")"
	system32=$drive_c/windows/system32
	for file in "${dxvk_dlls[@]}"; do
		dll=$(basename "$file" .so)
		cp "$file" "$system32/$dll"
		echo "  C:/windows/system32/$dll: $file"
	done
	# DXVK's DLLs before Wine's own; its log and no shader cache in the
	# work folder; the one Vulkan driver given. Wine's X11 driver asks
	# XRandR and XVidMode for the refresh rate, which Xvfb reports as 0
	# and DXVK divides by while libobs lists the outputs; without them
	# Wine reports 60 Hz.
	export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;d3d11,dxgi=n"
	export DXVK_LOG_LEVEL=info DXVK_LOG_PATH=$(winepath -w "$work")
	export DXVK_STATE_CACHE=0
	export VK_DRIVER_FILES=$vulkan_icd VK_ICD_FILENAMES=$vulkan_icd
	cat >"$work/x11-driver.reg" <<-'EOF'
	REGEDIT4

	[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
	"UseXRandR"="N"
	"UseXVidMode"="N"
	EOF
	wine regedit /S "$(winepath -w "$work/x11-driver.reg")" ||
		fail "cannot set Wine's X11 driver settings"
	wineserver --wait
fi

step "The Windows libobs under $(wine --version 2>/dev/null) with $renderer"
run_host() {
	local dir
	dir=$(winepath -w "$work")
	(cd "$obs/bin/64bit" &&
		wine "$(basename "$host")" "$renderer" "$dir" ${dxvk:+dxvk})
}
rc=0
if [ -n "${dxvk:-}" ]; then
	# DXVK also writes its log to stderr; there it goes to a file.
	stderr=$work/wine-stderr.log
	run_host 2>"$stderr" || rc=$?
else
	run_host || rc=$?
fi
wineserver --wait
if [ $rc -ne 0 ]; then
	echo "libobs's log ($work/libobs.log), its last lines:"
	tail -n 30 "$work/libobs.log" | sed 's/^/  /'
	if [ -n "${dxvk:-}" ]; then
		echo "Wine's stderr ($stderr), its last lines:"
		tail -n 30 "$stderr" | sed 's/^/  /'
	fi
	fail "the Windows libobs host failed (above)"
fi

if [ -n "${dxvk:-}" ]; then
	step "libobs drew on DXVK's device"
	# DXVK names the Vulkan device it made in its log; libobs names the
	# adapter it loads Direct3D 11 on. Wine's wined3d writes no such log
	# and names a card of its own. (Both logs end their lines with CRLF.)
	dxvk_log=$work/$(basename "$host" .exe)_d3d11.log
	device=
	[ ! -f "$dxvk_log" ] || device=$(sed -n \
		's/\r$//; /^info:  *Device *: /{s///p;q}' "$dxvk_log")
	loading='^\[300\] Loading up D3D11 on adapter \(.*\) ([0-9]*)$'
	adapter=$(sed -n "s/\r\$//; \|$loading|{s||\1|p;q}" "$work/libobs.log")
	echo "  DXVK's device: ${device:-(none)}"
	echo "  libobs's adapter: ${adapter:-(none)}"
	[ -n "$device" ] || fail "DXVK made no device (no $dxvk_log)"
	[ "$adapter" = "$device" ] ||
		fail "libobs loaded Direct3D 11 on another adapter than DXVK's"
	case $device in
	llvmpipe*) ;;
	*) fail "DXVK's device is not lavapipe's (llvmpipe)" ;;
	esac
fi

step "The Windows libobs against the Linux module"
"$reference" compare "$work" libobs "${against[@]}" ||
	fail "the Windows libobs draws otherwise"
