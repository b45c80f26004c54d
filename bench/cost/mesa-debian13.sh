#!/usr/bin/env bash
# A Debian 13 tree with Mesa 25's Vulkan drivers, for gpu-compile.sh to run
# RADV's compiler of that release (it models RDNA 3 and 4, which Mesa 22.3
# does not). Nothing in the tree is run as a system: gpu-compile.sh loads
# its driver through the tree's own dynamic loader and libraries, reading
# it only. Prints the tree's root on its last line; --check only prints it,
# and fails when there is none.
#   bash bench/cost/mesa-debian13.sh [--check]
# The tree is, in this order:
#   - $TESSALINE_MESA25_ROOT when set;
#   - the Debian 13 suite's chroot (tools/suites/debian13.sh) when it is
#     there and has mesa-vulkan-drivers;
#   - the benchmark's own, made once with mmdebstrap from the Debian
#     archive this machine's apt uses (the drivers and what they need,
#     about 150 MB) into $TESSALINE_MESA_CACHE (default
#     /var/cache/tessaline)/mesa-debian13/. Needs root, and mmdebstrap.
set -euo pipefail

has_radv() { [ -f "$1/usr/lib/x86_64-linux-gnu/libvulkan_radeon.so" ]; }
if [ -n "${TESSALINE_MESA25_ROOT:-}" ]; then
	has_radv "$TESSALINE_MESA25_ROOT" ||
		{ echo "no RADV in $TESSALINE_MESA25_ROOT" >&2; exit 1; }
	echo "$TESSALINE_MESA25_ROOT"
	exit 0
fi
for ready in /var/cache/tessaline/debian13-*/ready; do
	[ -e "$ready" ] || continue
	root=${ready%/ready}/root
	has_radv "$root" || continue
	echo "$root"
	exit 0
done
cache=${TESSALINE_MESA_CACHE:-/var/cache/tessaline}/mesa-debian13
if [ -e "$cache/ready" ]; then
	echo "$cache/root"
	exit 0
fi
[ "${1:-}" != --check ] || exit 1

if ! command -v mmdebstrap >/dev/null; then
	apt-get install -y --no-install-recommends mmdebstrap >&2
fi
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9 # another run may be making it
if [ -e "$cache/ready" ]; then
	echo "$cache/root"
	exit 0
fi
# The archive apt uses here for its own Debian release.
. /etc/os-release
mirror=$(apt-get indextargets --no-release-info \
	--format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' |
	awk -v r="$VERSION_CODENAME" '$2 == r { print $1; exit }')
[ -n "$mirror" ] || { echo "apt here has no source for $VERSION_CODENAME" >&2; exit 1; }
rm -rf "$cache.new"
mkdir -p "$cache.new"
mmdebstrap --variant=essential --mode=root \
	--include=mesa-vulkan-drivers,libvulkan1 \
	trixie "$cache.new/root" "deb $mirror trixie main" >&2
touch "$cache.new/ready"
rm -rf "$cache"
mv "$cache.new" "$cache"
echo "$cache/root"
