#!/usr/bin/env bash
# Install and package checks, one mode per ctest test:
#   user-build  configure and build the per-user layout (a fixture)
#   system      cmake --install into a DESTDIR: files, and libobs loads them
#   user        cmake --install of the per-user layout: files, and the
#               preview finds it where the OBS application looks
#   user-xdg    the per-user layout configured with XDG_CONFIG_HOME (and
#               XDG_DATA_HOME) set: installed under XDG_CONFIG_HOME, where
#               OBS looks then
#   relative-picture  configure with a relative picture path: refused
#   setup       tools/setup.sh in a copy of the tree with a HOME of its own:
#               what it installs, and that OBS started elsewhere finds the
#               module and its picture
#   flatpak-build  configure and build the Flatpak OBS's layout (a fixture)
#   flatpak     cmake --install of that layout: files, and in a Flatpak-like
#               sandbox the preview finds it where the Flatpak OBS looks and
#               draws the system's picture as seen from there
#   deb         cpack: the .deb's contents, control fields and stripped
#               module
#   apt         apt-get install ./the.deb, use it, remove it (CI, root);
#               the build's own .deb, or the one given (one built on
#               another Debian release)
#   ppa         replaces Debian's OBS by a package like the OBS project's
#               own Ubuntu package, installs the .debs given beside it,
#               uses and removes them, and then beside that package at
#               OBS 27, which must be refused (only in a throwaway chroot,
#               with TESSALINE_REPLACE_OBS=1, as root)
# Usage: install-check.sh MODE SOURCE_DIR BUILD_DIR PREVIEW CMAKE [ARGS...]
set -euo pipefail

mode=$1 src=$2 bin=$3 preview=$4 cmake=$5
shift 5

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null ||
	gcc -print-multiarch)
name=obs-tessaline-plugin
work=$(mktemp -d /tmp/tessaline-install-XXXXXX)
trap 'rm -rf "$work"' EXIT

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The data files every layout carries: data/ as it is in the source tree,
# and the manifest configured from src/manifest.json.in.
data_files() {
	{
		(cd "$src/data" && find . -type f | sed 's|^\./||')
		echo manifest.json
	} | sort
}

# Compares the regular files under $1 (relative paths) with stdin.
expect_files() {
	local root=$1
	sort >"$work/want"
	(cd "$root" && find . -type f | sed 's|^\./||' | sort) >"$work/got"
	if ! diff -u "$work/want" "$work/got"; then
		fail "installed files under $root differ from the list above"
	fi
	echo "installed files under $root:"
	sed 's/^/  /' "$work/got"
}

# libobs before 28 refuses the module's registration record (400 bytes
# since libobs 28 added video_get_color_space; 392 before), so the .deb
# depends on libobs 28 or newer: on Debian 12 exactly libobs0 (>= 28.0.0),
# on Debian 13, where the package is libobs0t64, what dpkg-shlibdeps asks
# for if that is more; or on the OBS project's own Ubuntu package,
# obs-studio, which holds libobs, at the same bound. The entry names the
# package that ships the libobs the module links here, or a name that
# package provides at its own version, and the installed libobs meets it.
# The one place that knows libobs's package names.
libobs_dependency_ok() { # depends module
	local depends=$1 dep pkg version soname libpkg libver names provided op
	dep=$(tr ',' '\n' <<<"$depends" | sed 's/^ *//' |
		grep -E '^libobs0(t64)? ' || true)
	[ -n "$dep" ] && [ "$(wc -l <<<"$dep")" -eq 1 ] ||
		fail "want one dependency on libobs0 or libobs0t64: $depends"
	[[ $dep =~ ^(libobs0|libobs0t64)\ \(\>=\ ([^\)]+)\)\ \|\ obs-studio\ \(\>=\ ([^\)]+)\)$ ]] ||
		fail "want 'libobs0 (>= V) | obs-studio (>= V)', got '$dep'"
	pkg=${BASH_REMATCH[1]} version=${BASH_REMATCH[2]}
	[ "${BASH_REMATCH[3]}" = "$version" ] ||
		fail "want obs-studio at libobs's bound, got '$dep'"
	case $pkg in
	libobs0)
		[ "$version" = 28.0.0 ] ||
			fail "want libobs0 (>= 28.0.0), got '$dep'"
		;;
	libobs0t64)
		dpkg --compare-versions "$version" ge 28.0.0 ||
			fail "want libobs0t64 (>= 28.0.0) or more, got '$dep'"
		;;
	esac
	echo "libobs dependency: $dep"

	soname=$(objdump -p "$2" |
		awk '$1 == "NEEDED" && $2 ~ /^libobs\.so/ { print $2 }')
	libpkg=$(dpkg -S "/usr/lib/$multiarch/$soname" | cut -d: -f1)
	libver=$(dpkg-query -W -f='${Version}' "$libpkg")
	names=" $libpkg "
	while read -r provided op _; do
		[ "$op" = "(=" ] && names+="$provided "
	done < <(dpkg-query -W -f='${Provides}' "$libpkg" | tr ',' '\n')
	echo "libobs here: $soname from $libpkg $libver; accepted: $names"
	[[ $names == *" $pkg "* ]] || [[ $names == *" obs-studio "* ]] ||
		fail "want a versioned dependency on one of:$names"
	dpkg --compare-versions "$libver" ge "$version" ||
		fail "$dep is not met by $libpkg $libver"
}

cache_value() {
	sed -n "s/^$1:[A-Z]*=//p" "$2/CMakeCache.txt"
}

# The built-in picture path of a build.
picture_of() {
	cache_value TESSALINE_BACKGROUND_PATH "$1"
}

# Runs the preview of the bundled sample, through the command in runner
# if any; the caller checks the result.
runner=()
run_preview() {
	local rc=0
	"${runner[@]}" "$preview" "$@" "$src/samples/green-screen.png" \
		"$work/preview.png" \
		>"$work/out" 2>"$work/err" || rc=$?
	echo "preview $* -> exit $rc"
	sed 's/^/  out: /' "$work/out"
	sed 's/^/  err: /' "$work/err"
	return $rc
}

# The module loads from the layout and reads its picture from $1: a
# rendered PNG if the picture is there, else the one-line complaint.
expect_module_works() {
	local picture=$1
	shift
	local rc=0
	run_preview "$@" || rc=$?
	if [ -e "$picture" ]; then
		[ $rc -eq 0 ] || fail "the preview failed"
		[ -s "$work/preview.png" ] || fail "no preview written"
	else
		[ $rc -eq 1 ] || fail "want exit 1 for the missing picture"
		grep -qF "no background picture at '$picture'" "$work/err" ||
			fail "want the missing picture named"
	fi
}

# Configures and builds a per-user layout (option $1) in $3, its HOME $3-home.
build_layout() {
	local option=$1 generator=$2 dir=$3 picture=$4
	rm -rf "$dir" "$dir-home"
	mkdir -p "$dir-home"
	# HOME decides the default prefix of the per-user layouts.
	env -u XDG_CONFIG_HOME HOME="$dir-home" "$cmake" -S "$src" -B "$dir" \
		-G "$generator" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTESSALINE_TESTS=OFF -D"$option"=ON \
		-DTESSALINE_WERROR=ON -DTESSALINE_BACKGROUND_PATH="$picture"
	"$cmake" --build "$dir" --target obs-tessaline-plugin -j4
}

# The files a per-user layout installs under its folder $1.
plugin_files() {
	echo "$1/bin/64bit/$name.so"
	data_files | sed "s|^|$1/data/|"
}

# The system install's module and data folder, as the .deb lays them out.
system_so=/usr/lib/$multiarch/obs-plugins/$name.so
system_share=/usr/share/obs/obs-plugins/$name

apt_get() {
	DEBIAN_FRONTEND=noninteractive apt-get -y -q \
		-o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 "$@"
}

is_installed() {
	dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed'
}

# The module is found by libobs's own search of the system folders.
from_system() {
	mkdir -p "$work/home"
	(
		unset XDG_CONFIG_HOME OBS_PLUGINS_PATH
		HOME="$work/home" expect_module_works "$picture"
	)
	grep -qF "module $system_so, data $system_share" "$work/out" ||
		fail "the preview did not find the system install"
}

# With a system install, libobs's search finds it before a per-user one:
# then the preview is pointed at the per-user module given (found).
point_past_system() {
	found=()
	if [ -e "$system_so" ]; then
		echo "note: a system install exists and is found first"
		found=(--module "$1")
	fi
}

# Puts the sample background at $picture; the caller's cleanup removes it
# (placed) and the folder if it is made here (made_dir).
place_picture() {
	[ -d "$(dirname "$picture")" ] || made_dir=$(dirname "$picture")
	mkdir -p "$(dirname "$picture")"
	cp "$src/samples/background.png" "$picture"
	placed=1
}

case $mode in
user-build)
	build_layout TESSALINE_USER_INSTALL "$@"
	;;

flatpak-build)
	build_layout TESSALINE_FLATPAK_INSTALL "$@"
	;;

system)
	prefix=$(cache_value CMAKE_INSTALL_PREFIX "$bin")
	[ "$prefix" = /usr ] ||
		fail "default install prefix is '$prefix', want /usr"
	DESTDIR="$work/root" "$cmake" --install "$bin"
	lib=usr/lib/$multiarch/obs-plugins
	share=usr/share/obs/obs-plugins/$name
	{
		echo "$lib/$name.so"
		data_files | sed "s|^|$share/|"
	} | expect_files "$work/root"

	# The data directory is found from the module's place, as libobs
	# pairs them.
	expect_module_works "$(picture_of "$bin")" \
		--module "$work/root/$lib/$name.so"
	grep -qF "data $work/root/$share" "$work/out" ||
		fail "the preview did not find the installed data directory"
	# libobs's own search, through the paths the OBS application adds.
	if [ ! -e "/$lib/$name.so" ]; then
		OBS_PLUGINS_PATH="$work/root/$lib" \
			OBS_PLUGINS_DATA_PATH="$work/root/usr/share/obs/obs-plugins" \
			expect_module_works "$(picture_of "$bin")"
		grep -qF "module $work/root/$lib/$name.so" "$work/out" ||
			fail "libobs's module search did not find the install"
	fi
	;;

user)
	dir=$1 picture=$2
	home="$dir-home"
	rm -rf "$home/.config"
	"$cmake" --install "$dir"
	plugin=.config/obs-studio/plugins/$name
	plugin_files "$plugin" | expect_files "$home"

	mkdir -p "$(dirname "$picture")"
	cp "$src/samples/background.png" "$picture"
	trap 'rm -rf "$work" "$picture"' EXIT
	if [ -e "$system_so" ]; then
		echo "note: a system install exists and is found first"
		expect_module_works "$picture" \
			--module "$home/$plugin/bin/64bit/$name.so"
	else
		(
			unset XDG_CONFIG_HOME OBS_PLUGINS_PATH
			HOME="$home" expect_module_works "$picture"
		)
	fi
	grep -qF "module $home/$plugin/bin/64bit/$name.so, data $home/$plugin/data" \
		"$work/out" || fail "the preview did not use the per-user install"
	;;

user-xdg)
	generator=$1
	home=$work/home config=$work/config-home data=$work/data-home
	picture=$work/picture/TALVORA.png
	mkdir -p "$home"
	env HOME="$home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data" \
		"$cmake" -S "$src" -B "$work/build" -G "$generator" \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_TESTS=OFF \
		-DTESSALINE_USER_INSTALL=ON -DTESSALINE_WERROR=ON \
		-DTESSALINE_BACKGROUND_PATH="$picture"
	plugin=$config/obs-studio/plugins/$name
	prefix=$(cache_value CMAKE_INSTALL_PREFIX "$work/build")
	[ "$prefix" = "$plugin" ] ||
		fail "install prefix is '$prefix', want '$plugin'"
	"$cmake" --build "$work/build" --target obs-tessaline-plugin -j4
	"$cmake" --install "$work/build"
	plugin_files "obs-studio/plugins/$name" | expect_files "$config"
	[ ! -e "$home/.config" ] || fail "installed under $home/.config"
	[ ! -e "$data" ] || fail "installed under XDG_DATA_HOME"

	mkdir -p "$(dirname "$picture")"
	cp "$src/samples/background.png" "$picture"
	point_past_system "$plugin/bin/64bit/$name.so"
	(
		unset OBS_PLUGINS_PATH OBS_PLUGINS_DATA_PATH
		HOME="$home" XDG_CONFIG_HOME="$config" \
			expect_module_works "$picture" "${found[@]}"
	)
	grep -qF "module $plugin/bin/64bit/$name.so, data $plugin/data" \
		"$work/out" || fail "the preview did not use the per-user install"
	;;

relative-picture)
	generator=$1
	rc=0
	(cd "$work" && "$cmake" -S "$src" -B "$work/build" -G "$generator" \
		-DTESSALINE_TESTS=OFF \
		-DTESSALINE_BACKGROUND_PATH=samples/background.png) \
		>"$work/configure.log" 2>&1 || rc=$?
	cat "$work/configure.log"
	[ $rc -ne 0 ] || fail "configure took a relative picture path"
	grep -q "TESSALINE_BACKGROUND_PATH is 'samples/background.png'" \
		"$work/configure.log" || fail "want the relative path named"
	;;

setup)
	# The tree as a clone has it: no build folders, no repository.
	clone=$work/clone home=$work/home
	mkdir -p "$clone" "$home"
	tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . |
		tar -C "$clone" -xf -
	(
		unset XDG_CONFIG_HOME OBS_PLUGINS_PATH OBS_PLUGINS_DATA_PATH
		cd "$work"
		HOME="$home" bash "$clone/tools/setup.sh"
	) >"$work/setup.log" 2>&1 || {
		tail -n 40 "$work/setup.log"
		fail "tools/setup.sh failed"
	}
	tail -n 5 "$work/setup.log"
	plugin=.config/obs-studio/plugins/$name
	(cd "$home" && find .config -type f | sort) >"$work/got"
	plugin_files "$plugin" | sort >"$work/want"
	diff -u "$work/want" "$work/got" ||
		fail "setup.sh installed other files under $home/.config"
	[ -s "$clone/build-user/preview.png" ] || fail "setup.sh wrote no preview"

	# OBS started from another folder finds the module and its picture,
	# the clone's sample background.
	picture=$clone/samples/background.png
	point_past_system "$home/$plugin/bin/64bit/$name.so"
	(
		unset XDG_CONFIG_HOME OBS_PLUGINS_PATH OBS_PLUGINS_DATA_PATH
		cd /
		HOME="$home" expect_module_works "$picture" "${found[@]}"
	)
	grep -qF "module $home/$plugin/bin/64bit/$name.so" "$work/out" ||
		fail "the preview did not use the per-user install"
	cmp "$work/preview.png" "$clone/build-user/preview.png" ||
		fail "drawn from / it differs from setup.sh's own preview"
	[ "$(picture_of "$clone/build-user")" = "$picture" ] ||
		fail "the built-in picture path is not $picture"
	;;

flatpak)
	dir=$1 sandbox=$2
	home="$dir-home"
	rm -rf "$home/.var" "$home/.config"
	"$cmake" --install "$dir"
	# Nothing in ~/.config, which the Flatpak OBS does not read.
	config=.var/app/com.obsproject.Studio/config
	plugin=$config/obs-studio/plugins/$name
	plugin_files "$plugin" | expect_files "$home"

	# The system's picture, as the Flatpak sees it; its built-in path
	# itself is empty in the sandbox.
	picture=$(picture_of "$dir")
	[ "$picture" = /usr/share/backgrounds/TALVORA.png ] ||
		fail "want the default picture path, got '$picture'"
	runner=(bash "$sandbox" --flatpak --bind "$work" "$work"
		--bind "$home" "$home"
		--ro-bind "$src/samples/background.png" "/run/host$picture" --)
	if ! HOME="$home" "${runner[@]}" true; then
		[ "${CI:-}" = true ] || {
			echo "skipped: bubblewrap cannot make a sandbox here"
			exit 77
		}
		fail "cannot make the sandbox (bubblewrap)"
	fi
	point_past_system "$home/$plugin/bin/64bit/$name.so"
	# libobs's module search, with the per-user folder the one the
	# Flatpak's XDG_CONFIG_HOME gives.
	rc=0
	(
		unset XDG_CONFIG_HOME OBS_PLUGINS_PATH OBS_PLUGINS_DATA_PATH
		HOME="$home" run_preview "${found[@]}"
	) || rc=$?
	[ $rc -eq 0 ] || fail "the preview failed in the sandbox"
	[ -s "$work/preview.png" ] || fail "no preview written"
	grep -qF "module $home/$plugin/bin/64bit/$name.so, data $home/$plugin/data" \
		"$work/out" || fail "the preview did not use the Flatpak install"
	;;

deb)
	rm -rf "$bin/deb-package"
	(cd "$bin" && "$(dirname "$cmake")/cpack" -G DEB -B "$bin/deb-package")
	debs=("$bin"/deb-package/*.deb)
	[ ${#debs[@]} -eq 1 ] && [ -e "${debs[0]}" ] ||
		fail "want one .deb, got: ${debs[*]}"
	deb=${debs[0]}
	echo "package: $deb"
	dpkg-deb -c "$deb" | tee "$work/listing"
	awk '$1 ~ /^-/ { print $6 }' "$work/listing" | sed 's|^\./||' |
		sort >"$work/got"
	{
		echo "usr/lib/$multiarch/obs-plugins/$name.so"
		data_files | sed "s|^|usr/share/obs/obs-plugins/$name/|"
	} | sort >"$work/want"
	diff -u "$work/want" "$work/got" || fail "the .deb's files differ"
	! grep -q backgrounds "$work/listing" ||
		fail "the .deb must not ship a background picture"
	# The module goes out stripped: no symbol table, no debug information.
	dpkg-deb --fsys-tarfile "$deb" |
		tar -xOf - "./usr/lib/$multiarch/obs-plugins/$name.so" \
			>"$work/module.so"
	readelf -S --wide "$work/module.so" >"$work/sections"
	if grep -E ' \.(symtab|debug_[a-z_]*) ' "$work/sections"; then
		fail "the .deb's module is not stripped"
	fi
	grep -q ' \.dynsym ' "$work/sections" ||
		fail "cannot read the .deb's module's sections"
	echo "module in the .deb: $(stat -c %s "$work/module.so") bytes, stripped"

	dpkg-deb -f "$deb" Package Version Architecture Depends Enhances |
		tee "$work/fields"
	grep -qx "Package: $name" "$work/fields" || fail "package name"
	grep -qx "Architecture: $(dpkg --print-architecture)" \
		"$work/fields" || fail "architecture"
	libobs_dependency_ok "$(sed -n 's/^Depends: //p' "$work/fields")" \
		"$bin/$name.so"
	grep -qx "Enhances: obs-studio" "$work/fields" || fail "Enhances"
	;;

apt)
	if [ "${CI:-}" != true ] && [ "${TESSALINE_SYSTEM_TESTS:-}" != 1 ]; then
		echo "skipped: installs a package on this machine; runs in CI" \
			"or with TESSALINE_SYSTEM_TESTS=1"
		exit 77
	fi
	[ "$(id -u)" -eq 0 ] || fail "installing the .deb needs root"
	deb=${1:-$(ls "$bin"/deb-package/*.deb)}
	! is_installed "$name" ||
		fail "$name is already installed; remove it first"
	picture=$(picture_of "$bin")
	placed= made_dir=
	trap 'apt_get remove --purge "$name" >/dev/null 2>&1 || true
		[ -z "$placed" ] || rm -f "$picture"
		[ -z "$made_dir" ] || rmdir "$made_dir" 2>/dev/null || true
		rm -rf "$work"' EXIT
	apt_get install "$(realpath "$deb")"

	dpkg -L "$name" | tee "$work/listed"
	for f in "$system_so" "$system_share/chromakey.effect" \
		"$system_share/locale/en-US.ini" "$system_share/manifest.json"; do
		grep -qx "$f" "$work/listed" || fail "dpkg -L lacks $f"
		[ -f "$f" ] || fail "$f is not installed"
	done
	from_system
	# With a picture in place, it draws what the build's own module draws.
	if [ ! -e "$picture" ]; then
		place_picture
		from_system
	fi
	mv "$work/preview.png" "$work/installed.png"
	expect_module_works "$picture" --module "$bin/$name.so"
	cmp "$work/installed.png" "$work/preview.png" ||
		fail "the installed module draws another picture than $bin/$name.so"

	apt_get remove --purge "$name"
	! is_installed "$name" || fail "$name is still installed"
	[ ! -e "$system_so" ] && [ ! -e "$system_share" ] ||
		fail "files left after removal"
	[ -e "$picture" ] || fail "removing the package removed $picture"
	echo "installed and removed cleanly"
	;;

ppa)
	[ "${TESSALINE_REPLACE_OBS:-}" = 1 ] ||
		fail "replaces this machine's OBS; only with TESSALINE_REPLACE_OBS=1"
	[ "$(id -u)" -eq 0 ] || fail "replacing OBS needs root"
	[ $# -gt 0 ] || fail "no .deb given"
	! is_installed "$name" ||
		fail "$name is already installed; remove it first"
	picture=$(picture_of "$bin")
	placed= made_dir=
	trap '[ -z "$placed" ] || rm -f "$picture"
		[ -z "$made_dir" ] || rmdir "$made_dir" 2>/dev/null || true
		rm -rf "$work"' EXIT
	[ -e "$picture" ] || place_picture
	# What the build's module draws in Debian's libobs.
	expect_module_works "$picture" --module "$bin/$name.so"
	mv "$work/preview.png" "$work/debian.png"

	# The OBS project's package at this Debian OBS's version (its own
	# numbering), and at OBS 27, fields only.
	debian=$(dpkg-query -W -f='${Version}' obs-studio)
	upstream=${debian#*:}
	upstream=${upstream%%[+~-]*}
	dpkg --compare-versions "$upstream" ge 28 ||
		fail "Debian's OBS $debian is too old to make the package from"
	mkdir "$work/obs"
	ppa=$(bash "$src/tests/install/obs-ppa-deb.sh" \
		"$upstream-0obsproject1" "$work/obs")
	ppa27=$(bash "$src/tests/install/obs-ppa-deb.sh" \
		27.2.4-0obsproject1 "$work/obs" --fields-only)
	dpkg-deb -f "$ppa" Package Version Conflicts Provides
	apt_get install --allow-downgrades "$ppa"
	[ "$(dpkg-query -W -f='${Version}' obs-studio)" = \
		"$upstream-0obsproject1" ] || fail "obs-studio is not the new one"
	lib=/usr/lib/$multiarch/libobs.so.30
	[ "$(readlink -f "/usr/lib/$multiarch/libobs.so.0")" = "$lib" ] ||
		fail "libobs.so.0 is not a link to $lib"
	readelf -d "$lib" | grep -qF 'Library soname: [libobs.so.30]' ||
		fail "$lib's SONAME is not libobs.so.30"
	for f in /usr/lib/"$multiarch"/libobs.so*; do
		[ "$(dpkg -S "$f" | cut -d: -f1)" = obs-studio ] ||
			fail "$f is not obs-studio's"
	done

	# The user's OBS stays as it is (held, so that apt cannot replace it
	# by Debian's), and apt must change nothing else either.
	apt-mark hold obs-studio
	installed_packages() {
		dpkg-query -W -f='${db:Status-Status} ${Package} ${Version}\n' |
			awk '$1 == "installed"' | sort
	}
	installed_packages >"$work/obs-only"
	for deb in "$@"; do
		echo "== $(basename "$deb") beside obs-studio $upstream-0obsproject1"
		dpkg-deb -f "$deb" Depends
		apt_get install "$(realpath "$deb")" ||
			fail "apt refused $name beside obs-studio $upstream"
		{
			cat "$work/obs-only"
			echo "installed $name $(dpkg-deb -f "$deb" Version)"
		} | sort >"$work/want"
		installed_packages | diff -u "$work/want" - ||
			fail "apt changed other packages than $name"
		# The module's libobs.so.0 is the package's libobs, by its link.
		ldd "$system_so" >"$work/ldd"
		grep -F libobs "$work/ldd"
		found=$(awk '$1 == "libobs.so.0" && $2 == "=>" { print $3 }' \
			"$work/ldd")
		[ -n "$found" ] && [ "$(readlink -f "$found")" = "$lib" ] ||
			fail "the module's libobs.so.0 is not $lib"
		[ "$(grep -c libobs "$work/ldd")" -eq 1 ] ||
			fail "the module needs more than one libobs"
		libobs_dependency_ok "$(dpkg-deb -f "$deb" Depends)" "$system_so"
		from_system
		cmp "$work/preview.png" "$work/debian.png" ||
			fail "it draws another picture than in Debian's libobs"
		apt_get remove --purge "$name"
		installed_packages | diff -u "$work/obs-only" - ||
			fail "removing $name changed other packages"
		dpkg --verify obs-studio || fail "obs-studio's files changed"
	done
	# OBS's libobs still loads plug-ins.
	expect_module_works "$picture" --module "$bin/$name.so"
	cmp "$work/preview.png" "$work/debian.png" ||
		fail "libobs draws another picture after the removal"

	apt-mark unhold obs-studio
	apt_get install --allow-downgrades "$ppa27"
	apt-mark hold obs-studio
	installed_packages >"$work/obs-only"
	for deb in "$@"; do
		echo "== $(basename "$deb") beside obs-studio 27.2.4-0obsproject1"
		rc=0
		apt_get install "$(realpath "$deb")" 2>&1 | tee "$work/apt" ||
			rc=$?
		[ $rc -ne 0 ] || fail "apt installed $name beside OBS 27"
		grep -qF "$name : Depends: " "$work/apt" ||
			fail "apt did not refuse it for its dependency on libobs"
		installed_packages | diff -u "$work/obs-only" - ||
			fail "the refused install changed packages"
	done
	echo "installed beside the OBS project's obs-studio and removed;" \
		"refused beside its OBS 27"
	;;

*)
	fail "unknown mode $mode"
	;;
esac
