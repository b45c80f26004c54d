#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing
# need, on Debian 12, 13 and forky (the names are the same on all three);
# packages already installed are skipped. Packages that only checks not run
# on every release need are left out, with a message, where the release's
# archive has none.
set -euo pipefail

packages=(
	# build
	cmake g++ make pkg-config libobs-dev libx11-dev libpng-dev
	# the preview command reads videos with FFmpeg
	libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
	# tests: a real headless libobs host
	libgtest-dev xvfb xauth obs-plugins
	# Windows build: MinGW-w64 cross-compiler
	g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 unzip
	# macOS build: clang, ld64.lld, llvm-lipo and LLVM's Mach-O readers;
	# libplist's plistutil reads the bundle's Info.plist
	clang lld llvm libplist-utils
	# install, .deb, preview and real OBS application tests
	obs-studio ffmpeg dpkg-dev file iproute2 nodejs ca-certificates
	# key quality benchmark: photographs with true alpha
	tuxpaint-stamps-default
	# cost benchmark: instruction counts
	valgrind
	# reliability tests: GIF and JPEG fixtures
	imagemagick
	# Flatpak tests: a sandbox made without Flatpak
	bubblewrap
	# Debian 13 suite: its chroot
	mmdebstrap
	# forky suite: a package like the OBS project's own obs-studio, its
	# libobs under another SONAME
	patchelf
	# Direct3D 11 check (tests/d3d11) and the cost benchmark's shader
	# counts: libobs's source fetched with apt-get source (xz-utils to
	# unpack it), the HLSL compiled to SPIR-V and optimised for counting
	glslang-tools spirv-tools xz-utils
)
# Needed only by checks that do not run on every release; left out where
# the archive has no such package (forky has no Wine).
main_machine_only=(
	# Wine: the Windows suite (tools/suites/windows.sh, on Debian 12) and
	# the Direct3D 11 check (tests/d3d11, in the Debian 13 suite)
	wine wine64
	# Direct3D 11 over Vulkan for Wine (Debian 13 has it in main)
	dxvk dxvk-wine64
	# the DXVK run of the Windows libobs check: Mesa's lavapipe, a Vulkan
	# driver without a GPU
	mesa-vulkan-drivers
)
# Debian's nodejs comes without npm; NodeSource's has it built in.
command -v npm >/dev/null || packages+=(npm)

installed() {
	dpkg-query -W -f='${Status}' "$1" 2>/dev/null |
		grep -q 'install ok installed'
}
# A package apt knows a version of to install.
available() {
	local candidate
	candidate=$(apt-cache policy "$1" 2>/dev/null |
		awk '$1 == "Candidate:" { print $2 }')
	[ -n "$candidate" ] && [ "$candidate" != "(none)" ]
}
missing=()
for p in "${packages[@]}"; do
	installed "$p" || missing+=("$p")
done
# Splits the main-machine-only packages not installed yet into those to
# install and those this archive lacks.
sort_optional() {
	optional=()
	left_out=()
	for p in "${main_machine_only[@]}"; do
		if installed "$p"; then
			:
		elif available "$p"; then
			optional+=("$p")
		else
			left_out+=("$p")
		fi
	done
}
report_left_out() {
	[ ${#left_out[@]} -eq 0 ] ||
		echo "not in this release's archive, left out: ${left_out[*]}" \
			"(only checks that do not run on this release need them)"
}
sort_optional
if [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ]; then
	report_left_out
	exit 0
fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
# Asked again with the fresh package lists.
sort_optional
report_left_out
missing+=("${optional[@]}")
echo "installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
	--no-install-recommends "${missing[@]}"
