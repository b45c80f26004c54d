#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing
# need, on Debian 12 or 13 (the names are the same on both); packages
# already installed are skipped.
set -euo pipefail

packages=(
	# build
	cmake g++ make pkg-config libobs-dev libx11-dev libpng-dev
	# the preview command reads videos with FFmpeg
	libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
	# tests: a real headless libobs host
	libgtest-dev xvfb xauth obs-plugins
	# Windows build: MinGW-w64 cross-compiler, Wine to run the checks
	g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 unzip
	# install, .deb, preview and real OBS application tests
	obs-studio ffmpeg dpkg-dev file iproute2 nodejs ca-certificates
	# key quality benchmark: photographs with true alpha
	tuxpaint-stamps-default
	# cost benchmark: instruction counts
	valgrind
	# reliability tests: GIF and JPEG fixtures
	imagemagick
	# Debian 13 suite: its chroot
	mmdebstrap
	# Direct3D 11 check (tests/d3d11) and the cost benchmark's shader
	# counts: libobs's source fetched with apt-get source (xz-utils to
	# unpack it), the HLSL compiled to SPIR-V and optimised for counting
	glslang-tools spirv-tools xz-utils
)
# Debian's nodejs comes without npm; NodeSource's has it built in.
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
	if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
		grep -q 'install ok installed'; then
		missing+=("$p")
	fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
	--no-install-recommends "${missing[@]}"
