#!/usr/bin/env bash
# Builds, once, the Intel Vulkan driver (ANV) of the Mesa release this
# machine's mesa-vulkan-drivers comes from, with Mesa's no-op DRM shim, so
# that gpu-compile.sh can have Intel's own shader compiler compile our
# passes with no Intel GPU: Debian ships the driver but not the shim.
# The source is Debian's own package (apt-get source, which checks it
# against the archive's signed index); the build goes outside the source
# tree and is reused while it is there:
#   $TESSALINE_MESA_CACHE (default /var/cache/tessaline)/mesa-VERSION/
# Prints the build's prefix on its last line; --check only prints it, and
# fails when it is not built. About 3.5 minutes of CPU time: 35 s with
# JOBS=8, 24 s with 15 (JOBS defaults to the cores there are). Needs root
# for apt-get when packages or the deb-src entry are missing.
#   bash bench/cost/build-mesa-intel.sh [--check]
set -euo pipefail

version=$(dpkg-query -W -f='${source:Version}' mesa-vulkan-drivers 2>/dev/null) ||
	{ echo "mesa-vulkan-drivers is not installed" >&2; exit 1; }
cache=${TESSALINE_MESA_CACHE:-/var/cache/tessaline}/mesa-$version
prefix=$cache/prefix
icd=$prefix/share/vulkan/icd.d/intel_icd.x86_64.json
shim=$prefix/lib/libintel_noop_drm_shim.so

built() { [ -f "$icd" ] && [ -f "$shim" ]; }
if built; then
	echo "$prefix"
	exit 0
fi
[ "${1:-}" != --check ] || exit 1

mkdir -p "$cache"
exec 9>"$cache.lock"
flock 9 # another run may be building it
if built; then
	echo "$prefix"
	exit 0
fi

# What building just this driver needs (a subset of Mesa's build-depends).
packages="dpkg-dev meson ninja-build pkg-config python3-mako bison flex
	libdrm-dev libexpat1-dev zlib1g-dev libzstd-dev libelf-dev glslang-tools"
missing=
for p in $packages; do
	dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
		missing="$missing $p"
done
if [ -n "$missing" ]; then
	# shellcheck disable=SC2086
	apt-get install -y --no-install-recommends $missing >&2
fi

work=$cache/work
rm -rf "$work"
mkdir -p "$work"
cd "$work"

# The source of exactly the installed release. When apt has no source
# entries, add them for the Debian archives it already uses.
if ! apt-get source --download-only --print-uris "mesa=$version" >/dev/null 2>&1; then
	list=/etc/apt/sources.list.d/tessaline-deb-src.sources
	echo "enabling deb-src for apt's Debian archives ($list)" >&2
	: >"$list.new"
	for f in /etc/apt/sources.list.d/*.sources; do
		[ -f "$f" ] || continue
		grep -q 'debian' "$f" || continue
		sed 's/^Types: deb$/Types: deb-src/' "$f" >>"$list.new"
		echo >>"$list.new"
	done
	if [ -f /etc/apt/sources.list ]; then
		sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list \
			>"${list%.sources}.list"
	fi
	mv "$list.new" "$list"
	apt-get update >&2
fi
# apt-get checks the files' hashes against the signed Sources index;
# dpkg-source unpacks them and applies Debian's patches.
apt-get source "mesa=$version" >&2
src=$(find "$work" -maxdepth 1 -type d -name 'mesa-*' | head -n 1)
[ -n "$src" ] || { echo "apt-get source made no mesa-* directory" >&2; exit 1; }

# Debian's python3, which has the mako that Mesa's generators need, ahead
# of any other on PATH.
PATH=/usr/bin:$PATH meson setup "$work/build" "$src" --prefix="$prefix" --libdir=lib \
	-Dbuildtype=release -Db_ndebug=true \
	-Dvulkan-drivers=intel -Dgallium-drivers= -Dplatforms= \
	-Dglx=disabled -Degl=disabled -Dgbm=disabled -Dopengl=false \
	-Dgles1=disabled -Dgles2=disabled -Dshared-glapi=disabled \
	-Dllvm=disabled -Dvalgrind=disabled -Dlibunwind=disabled \
	-Dbuild-tests=false -Dtools=drm-shim,intel >&2
PATH=/usr/bin:$PATH ninja -C "$work/build" -j"${JOBS:-$(nproc)}" install >&2
# Mesa builds the shim with its Intel tools (installed into lib).
[ -f "$shim" ] || { echo "no $shim was built" >&2; exit 1; }
rm -rf "$work"
built || { echo "the build left no $icd" >&2; exit 1; }
echo "$prefix"
