#!/usr/bin/env bash
# Runs a command in a sandbox made with bubblewrap as Flatpak makes the OBS
# Flatpak's (--filesystem=host, --device=all), without Flatpak or a runtime:
# the machine's own directories read-only at their own paths, this /usr in
# place of the runtime's (its share/backgrounds emptied, as a runtime has no
# TALVORA.png; changes to it go to a throwaway overlay), a /run of its own
# and /tmp read-only. With --flatpak, /.flatpak-info is there, by which a
# process knows it runs in a Flatpak, and the XDG folders are the app's under
# ~/.var/app, as Flatpak sets them.
#
# Usage: sandbox.sh [--flatpak] [BWRAP OPTION...] -- COMMAND [ARG...]
# e.g. --bind DIR DIR for a folder the command writes to, or --ro-bind FILE
# /run/host/usr/share/backgrounds/TALVORA.png for the system's picture as
# the Flatpak sees it.
set -euo pipefail

app=com.obsproject.Studio
flatpak=0
extra=()
while [ $# -gt 0 ]; do
	case $1 in
	--flatpak) flatpak=1 ;;
	--)
		shift
		break
		;;
	*) extra+=("$1") ;;
	esac
	shift
done
[ $# -gt 0 ] || {
	echo "usage: sandbox.sh [--flatpak] [BWRAP OPTION...] -- COMMAND..." >&2
	exit 2
}

args=(--die-with-parent --unshare-pid)
for entry in /*; do
	case $entry in
	/proc | /dev | /sys | /tmp | /run | /usr | /lost+found) continue ;;
	esac
	if [ -L "$entry" ]; then
		args+=(--symlink "$(readlink "$entry")" "$entry")
	elif [ -d "$entry" ]; then
		args+=(--ro-bind "$entry" "$entry")
	fi
done
args+=(--overlay-src /usr --tmp-overlay /usr
	--tmpfs /usr/share/backgrounds
	--proc /proc --dev-bind /dev /dev --ro-bind /sys /sys
	--ro-bind /tmp /tmp --tmpfs /run)
if [ $flatpak -eq 1 ]; then
	var="$HOME/.var/app/$app"
	args+=(--ro-bind-data 9 /.flatpak-info
		--setenv FLATPAK_ID "$app"
		--setenv XDG_CONFIG_HOME "$var/config"
		--setenv XDG_DATA_HOME "$var/data"
		--setenv XDG_CACHE_HOME "$var/cache")
fi
exec 9<<EOF
[Application]
name=$app
runtime=runtime/org.kde.Platform/x86_64/6.8

[Context]
filesystems=host;
devices=all;
EOF
exec bwrap "${args[@]}" "${extra[@]}" -- "$@"
