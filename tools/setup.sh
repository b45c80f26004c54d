#!/usr/bin/env bash
# The main job on a fresh Debian 12: installs what is needed, builds,
# installs the plug-in for the current user (the folder the OBS application
# searches, ~/.config/obs-studio/plugins/obs-tessaline-plugin) and renders
# the bundled sample frame through it to a PNG.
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

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build-user/CMakeCache.txt)
out="$PWD/build-user/preview.png"
build-user/tools/preview/tessaline-preview \
	--module "$prefix/bin/64bit/obs-tessaline-plugin.so" \
	samples/green-screen.png "$out"
echo
echo "Installed for $(id -un) in $prefix"
echo "Preview of samples/green-screen.png: $out"
