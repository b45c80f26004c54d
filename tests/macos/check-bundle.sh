#!/usr/bin/env bash
# Checks the macOS zip as a Mac would take it, with LLVM's Mach-O tools:
# what would keep OBS's module search from finding the bundle, or dyld from
# loading its binary into OBS.app, in either architecture.
#   check-bundle.sh --zip ZIP --llvm-bin DIR --libsystem TBD --libobs SO
#	--version X.Y.Z --min-macos 12.0 --picture PATH --data DIR
#	--manifest-check CMAKE_SCRIPT --imports DEF --work DIR
# --libobs is the libobs built here (the same source as the OBS app's
# libobs.framework): every function the module takes from libobs, and every
# one of the list its stub is made from (--imports), must be one it exports.
# Prints one line per check; exits 1 at the first failure.
set -euo pipefail

while [ $# -gt 0 ]; do
	case $1 in
	--zip) zip=$2 ;;
	--llvm-bin) llvm=$2 ;;
	--libsystem) libsystem=$2 ;;
	--libobs) libobs=$2 ;;
	--version) version=$2 ;;
	--min-macos) min_macos=$2 ;;
	--picture) picture=$2 ;;
	--data) data=$2 ;;
	--manifest-check) manifest_check=$2 ;;
	--imports) imports=$2 ;;
	--work) work=$2 ;;
	*) echo "check-bundle: unknown argument $1" >&2; exit 2 ;;
	esac
	shift 2
done

fail() {
	echo "FAIL: $*" >&2
	exit 1
}
ok() { echo "ok: $*"; }

module=obs-tessaline-plugin
bundle=$module.plugin
binary=$bundle/Contents/MacOS/$module
archs=(arm64 x86_64)
objdump=$llvm/llvm-objdump
rm -rf "$work"
mkdir -p "$work"
unzip -q "$zip" -d "$work/zip"
cd "$work/zip"

# ---- the bundle's layout: what OBS's module search and macOS look for,
# the module's data as every other install has it, and nothing else
want=$( (echo "$bundle/Contents/Info.plist"
	echo "$binary"
	(cd "$data" && find . -type f | sed 's|^\./||') |
		sed "s|^|$bundle/Contents/Resources/|"
	echo "$bundle/Contents/Resources/manifest.json") | sort)
got=$(find . -type f | sed 's|^\./||' | sort)
[ "$got" = "$want" ] || {
	diff <(echo "$want") <(echo "$got") >&2 || true
	fail "the zip's files are not the bundle's (- wanted, + found)"
}
while read -r f; do
	cmp -s "$data/$f" "$bundle/Contents/Resources/$f" ||
		fail "Resources/$f differs from data/$f"
done < <(cd "$data" && find . -type f | sed 's|^\./||')
[ -x "$binary" ] || fail "$binary is not executable"
ok "layout: $bundle/Contents/{Info.plist,MacOS/$module,Resources/}, $(echo "$got" | wc -l) files"

# ---- Info.plist: parsed by libplist (as macOS's plist parser would) and
# read back as libplist writes it
plist=$work/Info.plist
plistutil -i "$bundle/Contents/Info.plist" -o "$work/Info.bin" -f bin >/dev/null ||
	fail "Info.plist does not parse"
plistutil -i "$work/Info.bin" -o "$plist" -f xml >/dev/null
plist_value() {
	awk -v k="<key>$1</key>" '
		found { sub(/^[ \t]*<string>/, ""); sub(/<\/string>[ \t]*$/, "")
			print; exit }
		{ gsub(/^[ \t]+|[ \t]+$/, "") } $0 == k { found = 1 }' "$plist"
}
for check in "CFBundlePackageType=BNDL" "CFBundleExecutable=$module" \
	"CFBundleName=$module" "CFBundleShortVersionString=$version" \
	"CFBundleVersion=$version" "LSMinimumSystemVersion=$min_macos" \
	"CFBundleInfoDictionaryVersion=6.0"; do
	key=${check%%=*}
	value=$(plist_value "$key")
	[ "$value" = "${check#*=}" ] ||
		fail "Info.plist: $key is '$value', want '${check#*=}'"
done
id=$(plist_value CFBundleIdentifier)
[[ $id =~ ^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$ ]] ||
	fail "Info.plist: CFBundleIdentifier '$id' is not a reverse-DNS name"
ok "Info.plist: BNDL $id $version, executable $module, macOS $min_macos"

cmake -DMANIFEST="$bundle/Contents/Resources/manifest.json" \
	-DVERSION="$version" -DPICTURE="$picture" -P "$manifest_check" >/dev/null ||
	fail "Resources/manifest.json (see above)"
ok "manifest.json: name, id, version $version, the picture path"

# ---- the binary: universal, both slices a bundle for macOS $min_macos
lipo_archs=$("$llvm/llvm-lipo" -archs "$binary" | tr ' ' '\n' | grep . | sort | xargs)
[ "$lipo_archs" = "$(printf '%s\n' "${archs[@]}" | sort | xargs)" ] ||
	fail "architectures: '$lipo_archs', want '${archs[*]}'"
ok "universal: $lipo_archs"

# The functions libobs exports, and those libSystem's stubs list.
libobs_exports=$work/libobs-exports
nm -D --defined-only "$libobs" | awk '{ print "_" $NF }' | sort -u >"$libobs_exports"
[ -s "$libobs_exports" ] || fail "no exports read from $libobs"
missing=$(awk '$1 != "" && $1 !~ /^(;|LIBRARY|EXPORTS)/ { print "_" $1 }' "$imports" |
	sort | comm -23 - "$libobs_exports")
[ -z "$missing" ] || fail "$(basename "$imports") lists what libobs does not export: $missing"
ok "$(basename "$imports"): $(grep -cE '^[[:space:]]+[a-z_]+' "$imports") functions, each exported by $(basename "$libobs")"

for arch in "${archs[@]}"; do
	slice=$work/$module.$arch
	"$llvm/llvm-lipo" -thin "$arch" "$binary" -output "$slice"
	headers=$work/headers.$arch
	"$objdump" --macho --private-headers "$slice" >"$headers"

	read -r magic cputype _ _ filetype _ < <(awk 'f { print; exit }
		$1 == "magic" { f = 1 }' "$headers")
	[ "$magic $filetype" = "MH_MAGIC_64 BUNDLE" ] ||
		fail "$arch: a $magic $filetype, want a MH_MAGIC_64 BUNDLE"

	# The load commands, one line each: its name and what it names.
	cmds=$(awk '$1 == "cmd" { if (c != "") print c; c = $2 }
		c != "" && ($1 == "name" || $1 == "path") { c = c " " $2 }
		END { if (c != "") print c }' "$headers")
	min=$(awk '$1 == "cmd" { b = ($2 == "LC_BUILD_VERSION") }
		b && $1 == "platform" { p = $2 } b && $1 == "minos" { print p, $2 }' "$headers")
	[ "$min" = "macos $min_macos" ] ||
		fail "$arch: LC_BUILD_VERSION '$min', want 'macos $min_macos'"
	! grep -q '^LC_VERSION_MIN' <<<"$cmds" || fail "$arch: an old LC_VERSION_MIN command"

	# Libraries: libobs by the install name of the OBS app's framework,
	# libSystem, and nothing a Mac may lack (no weak, re-exported or
	# upward libraries, no other path).
	dylibs=$(grep -E '^LC_(LOAD|LOAD_WEAK|REEXPORT|LOAD_UPWARD|LAZY_LOAD)_DYLIB ' <<<"$cmds" | sort)
	want_dylibs=$(printf '%s\n' \
		"LC_LOAD_DYLIB /usr/lib/libSystem.B.dylib" \
		"LC_LOAD_DYLIB @rpath/libobs.framework/Versions/A/libobs" | sort)
	[ "$dylibs" = "$want_dylibs" ] || {
		diff <(echo "$want_dylibs") <(echo "$dylibs") >&2 || true
		fail "$arch: libraries loaded (- wanted, + found)"
	}
	compat=$(awk '$1 == "name" { n = $2 } $1 == "compatibility" && n ~ /libobs/ { print $3 }' "$headers")
	[ "$compat" = 0.0.0 ] ||
		fail "$arch: libobs's compatibility version is $compat: dyld refuses an older libobs.framework"
	rpaths=$(awk '$1 == "LC_RPATH" { print $2 }' <<<"$cmds")
	[ "$rpaths" = "@executable_path/../Frameworks" ] ||
		fail "$arch: rpaths '$(echo $rpaths)', want '@executable_path/../Frameworks' alone (OBS.app/Contents/Frameworks)"
	! grep -qE '^LC_(ID_DYLIB|MAIN|LOAD_DYLINKER)' <<<"$cmds" ||
		fail "$arch: $(grep -E '^LC_(ID_DYLIB|MAIN|LOAD_DYLINKER)' <<<"$cmds" | head -1): not a bundle's"

	# Exports: the seven entry points libobs looks up, and nothing more.
	exports=$("$llvm/llvm-nm" -gU "$slice" | awk '{ print $NF }' | sort | xargs)
	want_exports="_obs_module_free_locale _obs_module_get_string _obs_module_load _obs_module_set_locale _obs_module_set_pointer _obs_module_unload _obs_module_ver"
	[ "$exports" = "$want_exports" ] ||
		fail "$arch: exports '$exports', want '$want_exports'"

	# Every undefined symbol bound, by two-level namespace, to libobs or
	# libSystem, and exported there: libobs's by the libobs built here,
	# libSystem's by the stubs of macOS $min_macos.
	binds=$work/binds.$arch
	"$objdump" --macho --bind --lazy-bind --weak-bind "$slice" |
		awk '$1 ~ /^__/ { print $(NF - 1), $NF }' | sort -u >"$binds"
	undefined=$("$llvm/llvm-nm" -u "$slice" | awk '{ print $NF }' | sort -u)
	bound=$(awk '{ print $2 }' "$binds" | sort -u)
	[ "$undefined" = "$bound" ] || {
		diff <(echo "$undefined") <(echo "$bound") >&2 || true
		fail "$arch: undefined symbols not bound to a library (- undefined, + bound)"
	}
	n_obs=0 n_system=0
	while read -r lib sym; do
		case $lib in
		libobs)
			grep -qxF -- "$sym" "$libobs_exports" ||
				fail "$arch: $sym is not a function libobs exports"
			n_obs=$((n_obs + 1)) ;;
		libSystem)
			grep -qwF -- "$sym" "$libsystem" ||
				fail "$arch: $sym is not in libSystem of macOS $min_macos ($libsystem)"
			n_system=$((n_system + 1)) ;;
		*) fail "$arch: $sym is bound to $lib" ;;
		esac
	done <"$binds"

	# The built-in picture path, and not the Linux one.
	LC_ALL=C grep -aqF -- "$picture" "$slice" ||
		fail "$arch: the picture path $picture is not in the binary"
	! LC_ALL=C grep -aqF /usr/share/backgrounds "$slice" ||
		fail "$arch: the Linux picture path is in the binary"

	ok "$arch: $filetype, macOS $min_macos, loads $(grep -c _DYLIB <<<"$dylibs") libraries, rpath $rpaths, 7 exports, $n_obs libobs + $n_system libSystem symbols, picture '$picture'"
done

# ---- the signatures: Apple Silicon runs no code without one, and the
# Intel slice is signed as well. Each superblob's code directory must be ad
# hoc and hash every page of its slice as it is now (a change after linking
# leaves it stale).
u32() { # big-endian 32-bit word of $slice at offset $1
	printf '%d' "0x$(od -An -tx1 -j "$1" -N4 "$slice" | tr -d ' \n')"
}
u8() { printf '%d' "0x$(od -An -tx1 -j "$1" -N1 "$slice" | tr -d ' \n')"; }
for arch in "${archs[@]}"; do
	slice=$work/$module.$arch
	sig_off= sig_size=
	read -r sig_off sig_size < <(awk '$1 == "cmd" { s = ($2 == "LC_CODE_SIGNATURE") }
		s && $1 == "dataoff" { o = $2 } s && $1 == "datasize" { print o, $2 }' \
		"$work/headers.$arch") || true
	[ -n "${sig_off:-}" ] || fail "$arch: no LC_CODE_SIGNATURE: Apple Silicon runs no unsigned code"
	[ "$(u32 "$sig_off")" -eq $((0xfade0cc0)) ] || fail "$arch: the signature is no superblob"
	cd_off=
	for ((i = 0; i < $(u32 $((sig_off + 8))); i++)); do
		if [ "$(u32 $((sig_off + 12 + 8 * i)))" -eq 0 ]; then
			cd_off=$((sig_off + $(u32 $((sig_off + 16 + 8 * i)))))
		fi
	done
	[ -n "$cd_off" ] && [ "$(u32 "$cd_off")" -eq $((0xfade0c02)) ] ||
		fail "$arch: the signature has no code directory"
	flags=$(u32 $((cd_off + 12)))
	hash_off=$((cd_off + $(u32 $((cd_off + 16)))))
	n_slots=$(u32 $((cd_off + 28)))
	code_limit=$(u32 $((cd_off + 32)))
	hash_size=$(u8 $((cd_off + 36)))
	hash_type=$(u8 $((cd_off + 37)))
	page=$((1 << $(u8 $((cd_off + 39)))))
	[ $((flags & 0x2)) -ne 0 ] || fail "$arch: the code directory is not ad hoc (flags $flags)"
	[ "$hash_type" -eq 2 ] && [ "$hash_size" -eq 32 ] ||
		fail "$arch: hash type $hash_type size $hash_size, want SHA-256"
	[ "$code_limit" -eq "$sig_off" ] ||
		fail "$arch: the signature covers $code_limit bytes, the code is $sig_off"
	[ "$n_slots" -eq $(((code_limit + page - 1) / page)) ] ||
		fail "$arch: $n_slots page hashes for $code_limit bytes"
	pages=$work/pages.$arch
	mkdir -p "$pages"
	head -c "$code_limit" "$slice" >"$pages/code"
	(cd "$pages" && split -a 4 -d -b "$page" code page.)
	for ((i = 0; i < n_slots; i++)); do
		have=$(od -An -tx1 -j $((hash_off + i * 32)) -N32 "$slice" | tr -d ' \n')
		want=$(sha256sum <"$pages/page.$(printf '%04d' "$i")" | cut -c1-64)
		[ "$have" = "$want" ] ||
			fail "$arch: page $i's hash is stale: the signature no longer matches the code"
	done
	ok "$arch signature: ad hoc (flags $(printf '0x%x' "$flags")), $n_slots pages of $page bytes hash as signed"
done
