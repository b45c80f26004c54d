# The main suite again on another Debian release, in a chroot made with
# mmdebstrap from the Debian archive this machine's apt uses: the project's
# dependencies installed by tools/install-deps.sh, a build with warnings as
# errors, the whole ctest suite with CI's rules (the .deb is installed with
# apt, the chroot is thrown away), and then the .deb built here on Debian 12
# installed, used and removed there.
#
# Sourced by the suites (tools/suites/debian13.sh, forky.sh) after they set:
#   release         the Debian codename to bootstrap
#   name            the suite's name: tools/suites/$name.sh, and the cache's
#   label           what the messages call the release
#   aptopts         mmdebstrap --aptopt values, kept in the chroot's apt
#   configure_args  extra arguments to the configure step in the chroot
#   windows_zip     when set, the Windows zip built here on Debian 12 is
#                   also drawn through in the Windows libobs in the chroot
#                   (tests/windows-libobs, which that configure must enable)
#   ppa_check       when set, last, Debian's OBS in the chroot is replaced by
#                   a package like the OBS project's own Ubuntu one, and the
#                   Debian 12 .deb and the one built there are installed
#                   beside it (tests/install/install-check.sh ppa)
#
# The chroot with the dependencies installed is kept under
# /var/cache/tessaline/, named after what goes into it, and each run works
# on an overlay of it that is discarded afterwards. Needs root (mmdebstrap,
# chroot, mounts); a non-root user goes through sudo. Arguments go to
# ctest, e.g. -R '^app\.' -V.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../../.."

suite=tools/suites/$name.sh
cache_root=/var/cache/tessaline

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# ---- inside the chroot: /src is a copy of the tree, $2 the Debian 12 .deb
# (and the Debian 12 Windows zip beside it with windows_zip)
if [ "${1:-}" = --inside ]; then
	deb12=$2
	shift 2
	echo "== $label: Debian $(cat /etc/debian_version)," \
		"libobs $(dpkg-query -W -f='${Version}' libobs-dev)," \
		"$(gcc --version | head -1)"
	bash tools/install-deps.sh
	cmake --preset default -DTESSALINE_WERROR=ON "${configure_args[@]}"
	cmake --build --preset default
	suite_rc=0
	bash tools/xvfb.sh ctest --preset default "$@" || suite_rc=$?

	echo "== the .deb built on Debian 12: $(basename "$deb12")"
	dpkg-deb -f "$deb12" Depends
	deb_rc=0
	bash tests/install/install-check.sh apt "$PWD" "$PWD/build" \
		"$PWD/build/tools/preview/tessaline-preview" "$(command -v cmake)" \
		"$deb12" || deb_rc=$?
	zip_rc=0 zip_note=
	if [ -n "${windows_zip:-}" ]; then
		zip12=$(ls "$(dirname "$deb12")"/*-windows-x64.zip)
		echo "== the Windows zip built on Debian 12: $(basename "$zip12")"
		# Its cases are the ctest run's, unless that left them out.
		libobs_check=build/tests/windows-libobs
		[ -s "$libobs_check/cases/libobs-cases.txt" ] ||
			bash tools/xvfb.sh ctest --preset default \
				-R '^windows\.libobs-cases$' || zip_rc=$?
		[ $zip_rc -ne 0 ] ||
			bash tools/xvfb.sh bash tests/windows-libobs/run-check.sh \
				libobs-d3d11.dll $(cat "$libobs_check/check-args") \
				--zip "$zip12" --work "$PWD/$libobs_check/work-debian12" ||
			zip_rc=$?
		zip_note=", Debian 12 Windows zip check exit $zip_rc"
	fi
	ppa_rc=0 ppa_note=
	if [ -n "${ppa_check:-}" ]; then
		echo "== beside the OBS project's own obs-studio package"
		started=$SECONDS
		[ -n "$(ls build/deb-package/*.deb 2>/dev/null)" ] ||
			(cd build && cpack -G DEB -B "$PWD/deb-package" >/dev/null)
		TESSALINE_REPLACE_OBS=1 bash tests/install/install-check.sh ppa \
			"$PWD" "$PWD/build" "$PWD/build/tools/preview/tessaline-preview" \
			"$(command -v cmake)" "$deb12" build/deb-package/*.deb ||
			ppa_rc=$?
		ppa_note=", OBS project package check exit $ppa_rc"
		echo "OBS project package check: $((SECONDS - started)) s"
	fi
	echo "$label suite: ctest exit $suite_rc, Debian 12 .deb check" \
		"exit $deb_rc$zip_note$ppa_note"
	[ $suite_rc -eq 0 ] && [ $deb_rc -eq 0 ] && [ $zip_rc -eq 0 ] &&
		[ $ppa_rc -eq 0 ]
	exit
fi

# ---- outside: make or reuse the chroot, run the above in it
if [ "$(id -u)" -ne 0 ]; then
	exec sudo --preserve-env=CI bash "$PWD/$suite" "$@"
fi
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed" \
	"(tools/install-deps.sh installs it)"

# The archive this machine's apt uses for its own Debian release and its
# security updates, with the same suites for $release.
. /etc/os-release
targets=$(apt-get indextargets --no-release-info \
	--format '$(REPO_URI) $(RELEASE)' 'Created-By: Packages' | sort -u)
mirror=$(awk -v r="$VERSION_CODENAME" '$2 == r { print $1; exit }' \
	<<<"$targets")
security=$(awk -v r="$VERSION_CODENAME-security" '$2 == r { print $1; exit }' \
	<<<"$targets")
[ -n "$mirror" ] || fail "apt here has no source for $VERSION_CODENAME"
sources="deb $mirror $release main
deb $mirror $release-updates main"
[ -z "$security" ] || sources+="
deb $security $release-security main"

# Named after what goes into it; a change of the install list (or of the
# archive) makes a new one.
key=$( {
	echo "$release mmdebstrap --variant=apt"
	[ ${#aptopts[@]} -eq 0 ] || printf -- '--aptopt=%s\n' "${aptopts[@]}"
	echo "$sources"
	cat tools/install-deps.sh
} | sha256sum | cut -c1-16)
cache="$cache_root/$name-$key"

# Nothing under $1 may still be mounted.
mounted_under() {
	awk -v d="$1/" 'index($2 "/", d) == 1 { print $2 }' /proc/mounts
}
remove_tree() {
	[ -z "$(mounted_under "$1")" ] ||
		fail "not removing $1: mounts are left under it"
	rm -rf "$1"
}

# Runs share a chroot (a shared lock while in use); making or removing one
# takes the lock alone.
mkdir -p "$cache_root"
exec 9>"$cache_root/$name.lock"
flock -s 9
[ -e "$cache/ready" ] || { flock -u 9 && flock 9; }
if [ -e "$cache/ready" ]; then
	echo "== reusing the $label chroot $cache"
else
	echo "== making a $label chroot in $cache"
	new="$cache.new"
	remove_tree "$new"
	mkdir -p "$new"
	# mmdebstrap mounts what the hooks need and unmounts it itself.
	started=$SECONDS
	mmdebstrap --variant=apt --mode=root \
		"${aptopts[@]/#/--aptopt=}" \
		--customize-hook='copy-in tools/install-deps.sh /root' \
		--customize-hook='chroot "$1" bash /root/install-deps.sh' \
		--customize-hook='rm "$1/root/install-deps.sh"' \
		"$release" "$new/root" - <<<"$sources"
	echo "made in $((SECONDS - started)) s"
	touch "$new/ready"
	mv "$new" "$cache"
	# Older chroots made from another install list.
	for old in "$cache_root/$name"-*; do
		[ "$old" = "$cache" ] || [ ! -d "$old" ] || remove_tree "$old"
	done
fi
flock -s 9

run=$(mktemp -d "/var/tmp/tessaline-$name-XXXXXX")
root="$run/root"
mounts=()
cleanup() {
	local rc=$?
	# Whatever the suite left running in the chroot.
	in_chroot() {
		for p in /proc/[0-9]*; do
			[ "$(readlink "$p/root" 2>/dev/null)" != "$root" ] ||
				echo "${p#/proc/}"
		done
	}
	# Asked to end first (Xvfb then removes its lock and socket in the
	# machine's /tmp), then killed.
	pids=$(in_chroot)
	[ -z "$pids" ] || kill -TERM $pids 2>/dev/null || true
	for _ in $(seq 20); do
		[ -n "$(in_chroot)" ] || break
		sleep 0.1
	done
	for _ in $(seq 50); do
		pids=$(in_chroot)
		[ -n "$pids" ] || break
		kill -KILL $pids 2>/dev/null || true
		sleep 0.1
	done
	for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
		umount "${mounts[i]}" || umount --lazy "${mounts[i]}" || true
	done
	if [ -n "$(mounted_under "$run")" ]; then
		echo "still mounted, left in place: $(mounted_under "$run")" >&2
		rc=1
	else
		rm -rf "$run"
	fi
	exit $rc
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

# The Debian 12 .deb, from the main suite's build.
[ -f build/CMakeCache.txt ] || cmake --preset default -DTESSALINE_WERROR=ON
cmake --build --preset default
(cd build && cpack -G DEB -B "$run/deb12" >/dev/null)
deb12=$(ls "$run"/deb12/*.deb)
if [ -n "${windows_zip:-}" ]; then
	# The Windows zip, as tools/suites/windows.sh builds it.
	[ -f build-windows/CMakeCache.txt ] ||
		cmake --preset windows-x64 -DTESSALINE_WERROR=ON
	cmake --build --preset windows-x64
	(cd build-windows && cpack -G ZIP -B "$run/win12" >/dev/null)
	zip12=$(ls "$run"/win12/*-windows-x64.zip)
fi

# Writes go to an overlay that is discarded; a plain copy where overlays
# cannot be made.
mkdir -p "$run/upper" "$run/work" "$root"
if mount -t overlay overlay -o \
	"lowerdir=$cache/root,upperdir=$run/upper,workdir=$run/work" "$root"; then
	mounts+=("$root")
else
	echo "no overlay here; copying the chroot"
	rmdir "$root"
	cp -a "$cache/root" "$root"
fi

# mount_in ARGS... DIR mounts at DIR inside the chroot.
mount_in() {
	local dir=$root${*: -1}
	mount "${@:1:$#-1}" "$dir"
	mounts+=("$dir")
}
mount_in -t proc proc /proc
# Shared memory in memory rather than on the overlay.
mount_in -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
# This machine's /tmp: Xvfb's sockets are also abstract ones, shared with
# the host's network namespace, and xvfb-run finds a free display by the
# lock files there.
mount_in --bind /tmp /tmp

# The tree without build output or git, the Debian 12 .deb, name service,
# and the certificate authorities this machine adds (npm ci reaches the
# registry through them).
mkdir -p "$root/src" "$root/deb12"
tar -C "$PWD" --exclude=./.git --exclude='./build*' --exclude=node_modules \
	-cf - . | tar -C "$root/src" -xf -
cp "$deb12" "$root/deb12/"
[ -z "${windows_zip:-}" ] || cp "$zip12" "$root/deb12/"
# (Replaced, not written through: a link there would point out of the
# chroot.)
rm -f "$root/etc/resolv.conf" "$root/etc/apt/sources.list"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '%s\n' "$sources" >"$root/etc/apt/sources.list"
if compgen -G '/usr/local/share/ca-certificates/*.crt' >/dev/null; then
	cp /usr/local/share/ca-certificates/*.crt \
		"$root/usr/local/share/ca-certificates/"
fi
chroot "$root" update-ca-certificates >/dev/null

started=$SECONDS
rc=0
# In the background, so that a signal stops the wait at once and the
# cleanup above ends what runs in there.
chroot "$root" /usr/bin/env -i \
	PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
	HOME=/root LANG=C.UTF-8 CI=true \
	bash -c 'cd /src && exec bash "$0" --inside "$@"' \
	"$suite" "/deb12/$(basename "$deb12")" "$@" &
wait $! || rc=$?
echo "$label suite: $((SECONDS - started)) s in the chroot," \
	"$SECONDS s in all, exit $rc"
exit $rc
