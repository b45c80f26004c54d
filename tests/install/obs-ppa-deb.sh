#!/usr/bin/env bash
# Makes a package like the OBS project's own Ubuntu package of OBS Studio
# (its PPA) from the Debian OBS installed here: one package, obs-studio,
# holding libobs, its plug-ins, its headers and the application, with
# libobs's SONAME libobs.so.30 (the upstream build's) and a libobs.so.0 link
# beside it, Conflicts: libobs0 and no Provides. What it holds that links
# libobs names libobs.so.30, as in the upstream build.
# Usage: obs-ppa-deb.sh VERSION OUT_DIR [--fields-only]
#   --fields-only  the control fields without files (apt decides by them)
# Prints the path of the .deb written into OUT_DIR.
set -euo pipefail

version=$1 out=$2 fields_only=${3:-}
arch=$(dpkg --print-architecture)
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
soname=libobs.so.30

fail() {
	echo "FAIL: $*" >&2
	exit 1
}
installed() {
	dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

stage=$(mktemp -d "$out/obs-studio-XXXXXX")
mkdir "$stage/DEBIAN"
depends= replaces=
if [ "$fields_only" != --fields-only ]; then
	libobs=$(dpkg -S "$libdir/libobs.so.0" | cut -d: -f1)
	packages=("$libobs")
	for p in obs-plugins obs-studio obs-studio-common libobs-dev; do
		if installed "$p"; then
			packages+=("$p")
		elif [ "$p" = obs-plugins ] || [ "$p" = obs-studio ]; then
			fail "$p is not installed"
		fi
	done

	# Files and links; their folders come with them.
	for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u |
		while read -r f; do
			[ -d "$f" ] && [ ! -L "$f" ] || echo "${f#/}"
		done >"$stage/files"
	tar -C / --no-recursion -cf - -T "$stage/files" | tar -C "$stage" -xf -
	rm "$stage/files"

	# libobs under its new name, the old one a link to it (Debian has the
	# file under either name and a link under the other).
	lib=$stage$libdir
	mv "$(readlink -f "$lib/libobs.so.0")" "$stage/libobs"
	rm -f "$lib/libobs.so.0" "$lib/$soname"
	mv "$stage/libobs" "$lib/$soname"
	patchelf --set-soname "$soname" "$lib/$soname"
	ln -s "$soname" "$lib/libobs.so.0"
	relinked=$(find "$stage/usr" -type f \
		\( -name '*.so*' -o -path '*/bin/*' \) | while read -r f; do
			if readelf -d "$f" 2>/dev/null |
				grep -qF 'Shared library: [libobs.so.0]'; then
				patchelf --replace-needed libobs.so.0 "$soname" "$f"
				echo "$f"
			fi
		done | wc -l)
	[ "$relinked" -gt 0 ] || fail "nothing here links libobs.so.0"
	echo "obs-studio $version: $relinked files now link $soname" >&2

	# What those packages need, less themselves.
	own="^($(IFS='|' && echo "${packages[*]}"))([ :]|$)"
	depends=$(for p in "${packages[@]}"; do
		dpkg-query -W -f='${Depends}\n' "$p" | sed 's/, /\n/g'
	done | grep -vE "$own" | grep . | sort -u | paste -sd, - |
		sed 's/,/, /g')
	replaces=$(IFS=, && echo "${packages[*]}" | sed 's/,/, /g')
	(cd "$stage" && find usr -type f -exec md5sum {} + >DEBIAN/md5sums)
fi

{
	echo "Package: obs-studio"
	echo "Version: $version"
	echo "Architecture: $arch"
	echo "Maintainer: obs-tessaline-plugin developers <tests@invalid>"
	echo "Installed-Size: $(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
	[ -z "$depends" ] || echo "Depends: $depends"
	echo "Conflicts: libobs0"
	[ -z "$replaces" ] || echo "Replaces: $replaces"
	echo "Section: video"
	echo "Priority: optional"
	echo "Description: OBS Studio packaged as the OBS project's PPA does"
	echo " Test package: libobs ($soname), its plug-ins and the application."
} >"$stage/DEBIAN/control"
deb=$out/obs-studio_${version}_$arch.deb
dpkg-deb -Znone --root-owner-group -b "$stage" "$deb" >/dev/null
rm -rf "$stage"
echo "$deb"
