#!/usr/bin/env bash
# Starts the real OBS Studio with a throwaway HOME and the per-user install,
# inside a network namespace with only loopback up (obs-websocket binds every
# interface; the app's update checks go nowhere), on an Xvfb of its own.
# Drives it with client.mjs, closes its main window, and checks its log.
# Usage: run-app-test.sh CMAKE USER_BUILD PICTURE CLIENT_MJS CLOSE_WINDOW
set -euo pipefail

cmake=$1 user_build=$2 picture=$3 client=$4 close_window=$5
name=obs-tessaline-plugin

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

if [ "${1:-}" != --inside ]; then
	# Root makes a plain network namespace; anyone else needs a user
	# namespace around it.
	ns=(unshare --net)
	[ "$(id -u)" -eq 0 ] || ns=(unshare --user --map-root-user --net)
	if ! "${ns[@]}" true 2>/dev/null; then
		msg="cannot make a network namespace with: ${ns[*]}"
		[ "${CI:-}" = true ] && fail "$msg"
		echo "skipped: $msg"
		exit 77
	fi
	for tool in obs Xvfb node ip; do
		command -v $tool >/dev/null || fail "$tool is not installed"
	done

	work=$(mktemp -d /tmp/tessaline-app-XXXXXX)
	export HOME="$work/home"
	unset XDG_CONFIG_HOME OBS_PLUGINS_PATH OBS_PLUGINS_DATA_PATH
	config="$HOME/.config/obs-studio"
	mkdir -p "$config"
	"$cmake" --install "$user_build" --prefix "$config/plugins/$name" |
		sed 's/^/  /'

	# The websocket server on, without authentication, in the place each
	# obs-websocket reads: 5.1 (OBS 29) the [OBSWebSocket] section of
	# global.ini, 5.5 (OBS 30.2) its own config.json (it moves over what it
	# finds in global.ini, the same values). FirstRun with a LastVersion
	# skips the first-run wizard and release notes.
	mkdir -p "$config/plugin_config/obs-websocket"
	cat >"$config/plugin_config/obs-websocket/config.json" <<-EOF
		{
			"first_load": false,
			"server_enabled": true,
			"server_port": 4455,
			"alerts_enabled": false,
			"auth_required": false,
			"server_password": ""
		}
	EOF
	cat >"$config/global.ini" <<-EOF
		[General]
		FirstRun=true
		LastVersion=486539266

		[OBSWebSocket]
		FirstLoad=false
		ServerEnabled=true
		ServerPort=4455
		AlertsEnabled=false
		AuthRequired=false
		ServerPassword=
	EOF

	rc=0
	"${ns[@]}" bash "$0" --inside "$@" "$work" || rc=$?
	if [ $rc -eq 0 ]; then
		rm -rf "$work" "$picture"
	else
		echo "kept for inspection: $work"
	fi
	exit $rc
fi

shift
cmake=$1 user_build=$2 picture=$3 client=$4 close_window=$5 work=$6
config="$HOME/.config/obs-studio"

ip link set lo up
echo "network: $(ip -brief link | tr '\n' ' ')"

pids=()
cleanup() {
	for p in "${pids[@]}"; do
		kill -KILL "$p" 2>/dev/null || true
	done
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" \
	>"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
for _ in $(seq 100); do
	[ -s "$work/display" ] && break
	sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

# --multi: no "already running" question if the machine runs another OBS.
obs --multi >"$work/obs-stdout.txt" 2>&1 &
obs_pid=$!
pids+=("$obs_pid")
echo "OBS started, pid $obs_pid, display $DISPLAY"

client_rc=0
(cd "$(dirname "$client")" &&
	timeout 180 node "$client" ws://127.0.0.1:4455 "$work" "$picture") ||
	client_rc=$?

# Close the main window as a window manager would, once it is shown.
closed=
for _ in $(seq 120); do
	kill -0 "$obs_pid" 2>/dev/null || break
	if "$close_window" "$obs_pid" 2>/dev/null; then
		closed=1
		break
	fi
	sleep 0.5
done
[ -n "$closed" ] || fail "found no window of OBS to close (client: $client_rc)"
for _ in $(seq 600); do
	kill -0 "$obs_pid" 2>/dev/null || break
	sleep 0.1
done
if kill -0 "$obs_pid" 2>/dev/null; then
	kill -KILL "$obs_pid"
	fail "OBS did not exit within 60 s of closing its window"
fi
obs_rc=0
wait "$obs_pid" || obs_rc=$?
echo "OBS exited with status $obs_rc"
kill "$xvfb_pid" 2>/dev/null || true

log=$(ls "$config"/logs/*.txt 2>/dev/null | tail -1)
[ -n "$log" ] || fail "OBS wrote no log"
echo "log: $log"
grep -nE "$name|green_screen_filter|chromakey|Loaded Modules|memory leaks" \
	"$log" | sed 's/^/  /'

[ $client_rc -eq 0 ] || fail "the websocket checks failed ($client_rc)"
[ $obs_rc -eq 0 ] || fail "OBS exited with status $obs_rc"
sed -n '/Loaded Modules:/,/^[0-9:.]*: *$/p' "$log" |
	grep " $name\.so$" >/dev/null ||
	fail "the log's Loaded Modules list lacks $name.so"
# The module logs nothing; what libobs says about it would be a fault.
if grep -inE "$name|green_screen_filter|chromakey\.effect|$(basename "$picture")" \
	"$log" | grep -iE "error|fail|warn|not loaded|unable|could not|already exists|duplicate"; then
	fail "the log has error lines about the module"
fi
if grep -n "Error compiling shader" "$log"; then
	fail "an effect failed to compile"
fi
grep -qE "Number of memory leaks: [0-9]+" "$log" ||
	fail "no 'Number of memory leaks' line: OBS did not shut down cleanly"
grep -q "Number of memory leaks: 0$" "$log" || fail "OBS counted leaks"
echo "app test passed"
