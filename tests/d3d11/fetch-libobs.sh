#!/usr/bin/env bash
# Fetches the source of the libobs this machine builds against: the
# upstream tarball of libobs-dev's source package (obs-studio) at its
# version, from the Debian archive and suites this machine's apt uses; its
# URI and hash come from the archive's signed index (apt-get source
# --print-uris) and apt's helper checks the download against them. Only
# what the Direct3D 11 check builds is unpacked into OUTDIR/obs-studio:
# libobs's effect and shader parsers, the util code under them and
# libobs-d3d11's shader processor.
#   fetch-libobs.sh OUTDIR
# Debian's patches are not applied: those of 29.0.2+dfsg-1 touch none of
# these files but util/base.h and util/sse-intrin.h (build details).
set -euo pipefail
out=$1

fail() {
	echo "fetch-libobs: $*" >&2
	exit 1
}

pkg=$(dpkg-query -W -f='${source:Package}' libobs-dev) ||
	fail "libobs-dev is not installed"
version=$(dpkg-query -W -f='${source:Version}' libobs-dev)
upstream=${version#*:}
upstream=${upstream%-*}
. /etc/os-release

# The archive URIs and suites of this release, from one-line and deb822
# source lists alike.
suites() {
	local f
	for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
		[ -f "$f" ] || continue
		awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) while ($i !~ /\]$/) i++
			if ($2 ~ /^\[/) i++; print $i, $(i + 1) }' "$f"
	done
	for f in /etc/apt/sources.list.d/*.sources; do
		[ -f "$f" ] || continue
		awk 'BEGIN { RS = ""; FS = "\n" }
		{ t = u = s = ""; off = 0
		  for (i = 1; i <= NF; i++) {
			split($i, kv, ":[ \t]*")
			k = tolower(kv[1]); v = substr($i, length(kv[1]) + 2)
			sub(/^[ \t]+/, "", v)
			if (k == "types") t = v; else if (k == "uris") u = v
			else if (k == "suites") s = v
			else if (k == "enabled" && v == "no") off = 1 }
		  if (off || t !~ /(^| )deb( |$)/) next
		  nu = split(u, us, " "); ns = split(s, ss, " ")
		  for (a = 1; a <= nu; a++) for (b = 1; b <= ns; b++)
			print us[a], ss[b] }' "$f"
	done
}
list=$(suites | awk -v r="$VERSION_CODENAME" \
	'$2 == r || index($2, r "-") == 1 { print "deb-src " $1 " " $2 " main" }' |
	sort -u)
[ -n "$list" ] || fail "apt here has no source for $VERSION_CODENAME"

work="$out/apt"
rm -rf "$work" "$out/obs-studio"
mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/get"
printf '%s\n' "$list" >"$work/sources.list"
opts=(-o "Dir::Etc::SourceList=$work/sources.list"
	-o Dir::Etc::SourceParts=/nonexistent
	-o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
	-o Debug::NoLocking=1 -o APT::Sandbox::User=root)
echo "fetching $pkg $version (libobs-dev's source) from:"
sed 's/^/  /' "$work/sources.list"
apt-get "${opts[@]}" -q update >"$work/update.log" 2>&1 ||
	{ cat "$work/update.log" >&2; fail "apt-get update of the source lists failed"; }
# Only the upstream tarball is needed (the .dsc and Debian's part are not,
# and a mirror may lack them): its URI, size and hash from the signed
# index, the download checked against them by apt's own helper.
apt-get "${opts[@]}" -qq source --print-uris "$pkg=$version" \
	>"$work/uris" 2>"$work/source.log" ||
	{ cat "$work/source.log" >&2; fail "apt-get source $pkg=$version failed"; }
read -r uri file size hash < <(awk -v f="${pkg}_${upstream}.orig.tar." \
	'index($2, f) == 1 { print; exit }' "$work/uris") ||
	fail "the index of $pkg $version has no ${pkg}_${upstream}.orig.tar.*"
orig="$work/get/$file"
/usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
	"${uri//\'/}" "$orig" "$hash" >"$work/download.log" 2>&1 ||
	{ cat "$work/download.log" >&2; fail "downloading $file failed"; }
[ "$(stat -c %s "$orig")" = "$size" ] || fail "$file is not $size bytes"
top=$(tar -tf "$orig" | sed -n "1{s,/.*,,;p}")
members=(
	libobs/graphics/effect-parser.c libobs/graphics/effect-parser.h
	libobs/graphics/shader-parser.c libobs/graphics/shader-parser.h
	libobs/graphics/effect.h libobs/graphics/graphics.h
	libobs/graphics/input.h libobs/graphics/vec2.h libobs/graphics/vec3.h
	libobs/graphics/vec4.h libobs/graphics/matrix3.h
	libobs/graphics/matrix4.h libobs/graphics/axisang.h
	libobs/graphics/quat.h libobs/graphics/plane.h
	libobs/graphics/math-defs.h libobs/graphics/srgb.h
	libobs/util/c99defs.h libobs/util/bmem.h libobs/util/bmem.c
	libobs/util/base.h libobs/util/base.c libobs/util/dstr.h
	libobs/util/dstr.c libobs/util/darray.h libobs/util/lexer.h
	libobs/util/lexer.c libobs/util/cf-lexer.h libobs/util/cf-lexer.c
	libobs/util/cf-parser.h libobs/util/cf-parser.c
	libobs/util/platform.h libobs/util/utf8.h libobs/util/utf8.c libobs/util/sse-intrin.h
	libobs/util/threading.h libobs/util/threading-posix.h
	libobs-d3d11/d3d11-shaderprocessor.cpp
	libobs-d3d11/d3d11-shaderprocessor.hpp
)
mkdir -p "$out/obs-studio"
tar -xf "$orig" -C "$out/obs-studio" --strip-components=1 \
	"${members[@]/#/$top/}" 2>"$work/tar.log" ||
	{ cat "$work/tar.log" >&2; fail "unpacking $orig failed"; }
echo "$pkg $version" >"$out/obs-studio/VERSION"
echo "unpacked ${#members[@]} files of $(basename "$orig") into $out/obs-studio"
