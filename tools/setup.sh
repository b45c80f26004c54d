#!/usr/bin/env bash
# The main job on a fresh Debian 12: installs what is needed, builds,
# installs the plug-in for the current user (the folder the OBS application
# searches, ~/.config/obs-studio/plugins/obs-tessaline-plugin, and, when the
# Flatpak OBS is installed, that of the Flatpak under
# ~/.var/app/com.obsproject.Studio) and renders the bundled sample frame
# through it to a PNG.
#
# This build's built-in picture path points at the bundled sample background,
# samples/background.png in this checkout, so the preview has a picture to
# show. A plain build reads /usr/share/backgrounds/TALVORA.png instead.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake --preset user -DTESSALINE_BACKGROUND_PATH="$PWD/samples/background.png"
cmake --build --preset user
cmake --install build-user

prefix_of() {
	sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$1/CMakeCache.txt"
}
prefix=$(prefix_of build-user)

# The Flatpak OBS reads plug-ins from a folder of its own.
flatpak_prefix=
if command -v flatpak >/dev/null &&
	flatpak info com.obsproject.Studio >/dev/null 2>&1; then
	cmake --preset flatpak \
		-DTESSALINE_BACKGROUND_PATH="$PWD/samples/background.png"
	cmake --build --preset flatpak --target obs-tessaline-plugin
	cmake --install build-flatpak
	flatpak_prefix=$(prefix_of build-flatpak)
fi

out="$PWD/build-user/preview.png"
build-user/tools/preview/tessaline-preview \
	--module "$prefix/bin/64bit/obs-tessaline-plugin.so" \
	samples/green-screen.png "$out"
echo
echo "Installed for $(id -un) in $prefix"
[ -z "$flatpak_prefix" ] ||
	echo "Installed for the Flatpak OBS (com.obsproject.Studio) in" \
		"$flatpak_prefix"
echo "Preview of samples/green-screen.png: $out"
