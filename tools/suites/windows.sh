#!/usr/bin/env bash
# Cross-builds the Windows DLL with MinGW-w64, packs the zip for the
# plug-in folder the OBS app searches under %ProgramData% and runs the
# call-order checks under Wine, over a stand-in obs.dll. The DLL in the real
# Windows libobs is checked in the Debian 13 suite (tests/windows-libobs).
set -euo pipefail
cd "$(dirname "$0")/../.."
trap 'echo "windows suite: FAILED"' ERR

build=build-windows
cmake --preset windows-x64 -DTESSALINE_WERROR=ON
cmake --build --preset windows-x64

rm -f "$build"/obs-tessaline-plugin-*-windows-x64.zip
(cd "$build" && cpack -G ZIP)
zip=$(ls "$build"/obs-tessaline-plugin-*-windows-x64.zip)

# The zip holds the module's folder for %ProgramData%\obs-studio\plugins:
# the DLL in bin/64bit/, data/ and the manifest, and nothing else (no
# stand-in obs.dll, no runner).
want=$( (echo obs-tessaline-plugin/bin/64bit/obs-tessaline-plugin.dll
	(find data -type f && echo data/manifest.json) |
		sed 's|^data/|obs-tessaline-plugin/data/|') |
	sort)
got=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [ "$got" != "$want" ]; then
	echo "unexpected zip contents:"
	diff <(echo "$want") <(echo "$got") || true
	false
fi

cache_value() {
	sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"
}
unzip -p "$zip" "*/manifest.json" \
	>"$build/zip-manifest.json"
cmake -DMANIFEST="$build/zip-manifest.json" \
	-DVERSION="$(cache_value CMAKE_PROJECT_VERSION)" \
	-DPICTURE="$(cache_value TESSALINE_BACKGROUND_PATH)" \
	-P tests/windows/check-manifest.cmake

ctest --preset windows-x64
echo "windows suite: passed (DLL, $(basename "$zip"), Wine call-order checks)"
