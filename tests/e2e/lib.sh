# Helpers for the end-to-end tests of the real program. Source it first thing:
#
#   source "$(dirname "$0")/lib.sh" "$@"
#
# $1 is the folder of the built executables. The test then runs again inside
# its own user, network, pid and mount namespaces: root there, with a private
# loopback (port 13 free) and no right to set the machine's clock, and every
# process it started dies with it. Each test gets an empty HOME and config
# folder. Exit codes: 0 pass, 1 fail, 77 skip.

BW_BIN=$(cd "${1:?usage: $0 <folder of the built executables>}" && pwd)
BW_EXE=$BW_BIN/bellwarden
BW_TOOL=$BW_BIN/daytime_tool
BW_SHIM=$BW_BIN/libbw_clockshim.so
BW_TEST_NAME=$(basename "$0" .sh)

bw_skip() { echo "SKIP: $*"; exit 77; }

if [ -z "${BW_IN_NAMESPACE:-}" ]; then
    for f in "$BW_EXE" "$BW_TOOL" "$BW_SHIM"; do
        [ -e "$f" ] || { echo "FAIL: $f is missing"; exit 1; }
    done
    command -v unshare >/dev/null || bw_skip "unshare is not installed"
    unshare -Urnpm --fork --mount-proc true 2>/dev/null || bw_skip "user namespaces are not available"
    export BW_IN_NAMESPACE=1
    exec unshare -Urnpm --fork --kill-child --mount-proc bash "$0" "$@"
fi

# From here on we are inside the namespace.
set -u
ip link set lo up || { echo "FAIL: cannot bring up loopback"; exit 1; }
# No bus of the machine's is within reach: /run/dbus is an empty folder of
# the test's own and the addresses name no bus, so an installed clock
# service or timedated is never asked anything. A test that needs a bus
# starts its own and exports its address (or puts its socket in /run/dbus).
if [ -d /run/dbus ]; then
    mount -t tmpfs -o mode=0755 bw-no-bus /run/dbus || { echo "FAIL: cannot hide /run/dbus"; exit 1; }
fi
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/dev/null/no-system-bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus

BW_TMP=$(mktemp -d "/tmp/bw-e2e-$BW_TEST_NAME.XXXXXX")
export HOME=$BW_TMP/home XDG_CONFIG_HOME=$BW_TMP/home/.config XDG_RUNTIME_DIR=$BW_TMP/run
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
"$(dirname "$0")/../bus_guard.sh" "$BW_TEST_NAME" || exit 1
export TZ=UTC LC_ALL=C.UTF-8 LANG=C.UTF-8
# A sanitizer build of the program takes the (uninstrumented) clock stand-in.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0
# Every process of the test (the program, its fake servers, date) reads the
# wall clock a whole number of days away from the real one: three days after
# the release floor, at the real time of day. So the tests mean the same on
# any day, also when the floor lies ahead of this machine's clock.
if [ -z "${BW_RELEASE_EPOCH:-}" ]; then
    # Run by hand: the floor the build folder was configured with.
    bw_floor_date=$(sed -n 's/^BW_RELEASE_DATE:STRING=//p' "$BW_BIN/../CMakeCache.txt" 2>/dev/null)
    [ -n "$bw_floor_date" ] || { echo "FAIL: no BW_RELEASE_EPOCH in the environment (ctest sets it)"; exit 1; }
    BW_RELEASE_EPOCH=$(date -u -d "$bw_floor_date" +%s)
fi
BW_TEST_DAY=$((BW_RELEASE_EPOCH / 86400 + 3))
BW_CLOCK_SHIFT=$(((BW_TEST_DAY - $(date +%s) / 86400) * 86400))
export BW_RELEASE_EPOCH LD_PRELOAD=$BW_SHIM BW_CLOCKSHIM_SHIFT=$BW_CLOCK_SHIFT
BW_INI=$XDG_CONFIG_HOME/bellwarden.ini
BW_PIDS=()
BW_FAILED=0
BW_KEEP=${BW_E2E_KEEP:-}

bw_cleanup() {
    local rc=$?
    local p
    for p in "${BW_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null; done
    sleep 0.2
    for p in "${BW_PIDS[@]}"; do kill -KILL "$p" 2>/dev/null; done
    if [ "$rc" -ne 0 ] || [ "$BW_FAILED" -ne 0 ]; then
        local f
        for f in "$BW_TMP"/*.out "$BW_TMP"/*.err; do
            [ -s "$f" ] || continue
            echo "---- ${f##*/}"
            tail -n 40 "$f"
        done
        [ -f "$BW_INI" ] && { echo "---- bellwarden.ini"; cat "$BW_INI"; }
    fi
    if [ -n "$BW_KEEP" ]; then
        echo "kept $BW_TMP"
    else
        chmod -R u+rwX "$BW_TMP" 2>/dev/null
        rm -rf "$BW_TMP"
    fi
}
trap bw_cleanup EXIT
trap 'exit 1' INT TERM

bw_log() { echo "[$BW_TEST_NAME] $*"; }
# A failed check is reported and the test goes on, so one run shows every
# broken behaviour; bw_finish turns it into the exit code.
bw_fail() { echo "FAIL: $*"; BW_FAILED=1; }
bw_fatal() { echo "FAIL: $*"; BW_FAILED=1; exit 1; }
bw_pass() { echo "ok: $*"; }
bw_check() { # bw_check "what" command...
    local what=$1; shift
    if "$@"; then bw_pass "$what"; else bw_fail "$what"; fi
}
bw_finish() {
    if [ "$BW_FAILED" -ne 0 ]; then exit 1; fi
    echo "PASS: $BW_TEST_NAME"
    exit 0
}

# bw_start NAME [VAR=value ...]: starts the program with extra environment,
# output in $BW_TMP/NAME.out/.err; the pid ends up in BW_PID and BW_PID_<NAME>.
bw_start() {
    local name=$1; shift
    env "$@" "$BW_EXE" >"$BW_TMP/$name.out" 2>"$BW_TMP/$name.err" &
    BW_PID=$!
    BW_PIDS+=("$BW_PID")
    printf -v "BW_PID_${name//[^A-Za-z0-9_]/_}" "%s" "$BW_PID"
}

# bw_start_x [Xvfb options...]: a private X server (1024 x 768) with its socket
# in a folder of the test's own, so no other X server on this machine, nor
# another test, can take over or remove it. -noreset: without it the server
# resets when its last client leaves (xdotool, the accessibility launcher),
# and a program connecting at that instant is turned away (measured: 14 of
# 400 connections). Sets DISPLAY.
bw_start_x() {
    mkdir -p -m 1777 /tmp/.X11-unix 2>/dev/null
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || bw_fatal "cannot give X a private socket folder"
    bw_spawn xvfb Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset "$@" 9>"$BW_TMP/display"
    bw_wait 30 test -s "$BW_TMP/display" || bw_fatal "Xvfb did not start"
    export DISPLAY=:$(cat "$BW_TMP/display")
}

# bw_spawn NAME command...: any helper process, killed at the end.
bw_spawn() {
    local name=$1; shift
    "$@" >"$BW_TMP/$name.out" 2>"$BW_TMP/$name.err" &
    BW_PID=$!
    BW_PIDS+=("$BW_PID")
}

bw_alive() { kill -0 "$1" 2>/dev/null && [ "$(awk '/^State:/{print $2}' "/proc/$1/status" 2>/dev/null)" != Z ]; }

# bw_stop PID: asks the program to end, then makes sure it has.
bw_stop() {
    kill -TERM "$1" 2>/dev/null
    bw_wait_gone "$1" 5 || kill -KILL "$1" 2>/dev/null
    wait "$1" 2>/dev/null
    return 0
}

# bw_wait SECONDS command...: polls until the command succeeds.
bw_wait() {
    local secs=$1; shift
    local end=$((SECONDS + secs))
    while ! "$@"; do
        [ "$SECONDS" -ge "$end" ] && return 1
        sleep 0.1
    done
}
bw_listening() { [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]; }
bw_wait_port() { bw_wait "${2:-10}" bw_listening "$1"; }
bw_wait_file() { bw_wait "${2:-10}" test -e "$1"; }
bw_not_alive() { ! bw_alive "$1"; }
bw_wait_gone() { bw_wait "${2:-10}" bw_not_alive "$1"; }
bw_file_has() { [ -f "$1" ] && grep -q -- "$2" "$1"; }
bw_wait_text() { bw_wait "${3:-10}" bw_file_has "$1" "$2"; }

# The StatusNotifierWatcher and tray host of gtk-sni-tray-standalone, on the
# session bus already exported; the arguments go before it (for example
# DISPLAY=... for a host on another X server than the program's). The host
# now and then dies while it starts, before the program is there, so it is
# not what is under test: a few tries before giving up.
bw_sni_bus() { dbus-send --session --print-reply "$@" 2>/dev/null; }
bw_watcher_prop() {
    bw_sni_bus --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher "string:$1"
}
bw_sni_host_up() { bw_watcher_prop IsStatusNotifierHostRegistered | grep -q 'boolean true'; }
bw_sni_host_up_or_gone() { bw_sni_host_up || ! bw_alive "$1"; }
bw_start_sni_host() {
    local try
    for try in 1 2 3; do
        bw_spawn "host$try" env "$@" GDK_BACKEND=x11 gtk-sni-tray-standalone --watcher
        bw_wait 15 bw_sni_host_up_or_gone "$BW_PID" && bw_sni_host_up && return 0
        echo "note: the tray host did not start (try $try): $(tail -n 3 "$BW_TMP/host$try.err" | tr '\n' ' ')"
        bw_stop "$BW_PID"
    done
    bw_fatal "the StatusNotifierWatcher and its host did not start in 3 tries"
}

# bw_ini_get KEY [FILE]: a value of the [Options] group, quotes removed.
bw_ini_get() {
    awk -v key="$1" -F= '
        /^\[/ { group = $0; next }
        group == "[Options]" && $1 == key { sub(/^[^=]*=/, ""); gsub(/^"|"$/, ""); print; exit }
    ' "${2:-$BW_INI}" 2>/dev/null
}

# bw_write_ini KEY=VALUE ...: a fresh settings file with these options.
bw_write_ini() {
    local file=${BW_INI_FILE:-$BW_INI}
    mkdir -p "$(dirname "$file")"
    { echo "[Options]"; printf '%s\n' "$@"; } >"$file"
}

# bw_daytime HOST PORT TIMEOUT_MS: the reply of one connection on stdout.
bw_daytime() { "$BW_TOOL" get "$@"; }

# bw_rss PID: resident memory in kB.
bw_rss() { awk '/^VmRSS:/{print $2}' "/proc/$1/status"; }

# The form this program's server writes: nothing before, no terminator after.
BW_DAYTIME_RE='^(Sun|Mon|Tue|Wed|Thur|Fri|Sat) (Jan|Feb|Mar|Apr|May|June|July|Aug|Sept|Oct|Nov|Dec) ([1-9]|[12][0-9]|3[01]) ([0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9] [1-9][0-9]{3}$'

# bw_messages FILE: what the program told the user on stderr, without its
# start-up notes about running without a display (why, and what runs).
bw_messages() { grep -v '^[^:]*: no display' "$1" 2>/dev/null; }
bw_no_message() { ! bw_messages "$1" | grep -qi "${2:-failure\|error\|unable\|clock}"; }
bw_is_daytime() { [[ $1 =~ $BW_DAYTIME_RE ]]; }
# bw_matches TEXT REGEX: an extended regular expression, in-process (a
# `bash -c "[[ ... ]]"` with a syntax error would pass silently).
bw_matches() { [[ $1 =~ $2 ]]; }
bw_ini_is() { [ "$(bw_ini_get "$1" "${3:-$BW_INI}")" = "$2" ]; }
bw_port_free() { ! bw_listening "$1"; }

# bw_far_server ADDRESS REPLY LOG: a private link, v0 here with 10.99.0.1/24
# and v1 in a network namespace of its own, where a daytime server answers
# REPLY on ADDRESS (in 10.99.0.0/24), port 13, logging to LOG. Returns once
# it listens; its pid ends up in BW_FAR_PID. Skips the test where no veth
# pair can be made.
bw_far_server() {
    local address=$1 reply=$2 log=$3
    ip link add v0 type veth peer name v1 || bw_skip "cannot make a veth pair here"
    ip addr add 10.99.0.1/24 dev v0 && ip link set v0 up || bw_fatal "cannot set up v0"
    bw_spawn far unshare -n bash -c '
        while ! ip link show v1 >/dev/null 2>&1; do sleep 0.05; done
        ip link set lo up && ip addr add '"$address"'/24 dev v1 && ip link set v1 up || exit 1
        exec "$0" serve '"$address"' 13 "$1" "$2"' "$BW_TOOL" "$reply" "$log"
    BW_FAR_PID=$BW_PID
    # v1 moves once the server's process has its own network namespace.
    bw_wait 10 bw_far_own_netns || bw_fatal "the far server got no network namespace of its own"
    ip link set v1 netns "$BW_FAR_PID" || bw_fatal "cannot move v1 to the far server's namespace"
    ip link set v0 up
    bw_wait 10 bw_far_listening || bw_fatal "the far server did not start"
}
bw_far_own_netns() { [ "$(readlink "/proc/$BW_FAR_PID/ns/net")" != "$(readlink /proc/self/ns/net)" ]; }
bw_far_listening() { [ -n "$(nsenter -t "$BW_FAR_PID" -n ss -Hltn 'sport = :13' 2>/dev/null)" ]; }

# bw_private_system_bus: a system bus of the test's own, where anyone may own
# any name, for stand-ins of the system's services; exports
# DBUS_SYSTEM_BUS_ADDRESS. Skips the test without dbus-daemon or Debian's
# python3-dbus and python3-gi, which the stand-ins are written with.
bw_private_system_bus() {
    command -v dbus-daemon >/dev/null || bw_skip "dbus-daemon is not installed"
    /usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null ||
        bw_skip "python3-dbus or python3-gi is missing"
    cat >"$BW_TMP/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$BW_TMP/system_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    bw_spawn bus dbus-daemon --config-file="$BW_TMP/bus.conf" --nofork --nopidfile
    bw_wait 10 test -S "$BW_TMP/system_bus" || bw_fatal "the private system bus did not start"
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=$BW_TMP/system_bus
}
