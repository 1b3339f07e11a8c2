#!/usr/bin/env bash
# Runs the test suite with a system bus at /run/dbus/system_bus_socket on
# which stand-ins claim org.bellwarden.Privileged1 and
# org.freedesktop.timedate1 and write down every call they get, as an
# installed clock service and timedated would take them; the environment
# names that bus as the system and the session bus. The suite must pass and
# the stand-ins get no call. All of it in a private user (ids mapped 1:1, as
# the service tests need) and mount namespace: the machine's /run/dbus is
# never touched.
#   check_no_bus_reached.sh <build folder> [<ctest arguments>...]
# (default: -L 'unit|component|e2e|privd' -j6). Exit 77: no namespaces or
# tools here.
set -euo pipefail
build=$(cd "${1:?usage: $0 <build folder> [ctest arguments]}" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)
[ "$#" -gt 0 ] || set -- -L 'unit|component|e2e|privd' -j6
skip() { echo "SKIP: $*"; exit 77; }

if [ "${1:-}" = --inside ]; then
    shift
    work=$1
    shift
    mount -t tmpfs -o mode=0755 bw-standin-bus /run/dbus
    cat >"$work/bus.conf" <<'CONF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
</busconfig>
CONF
    dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile &
    bus=$!
    for _ in $(seq 1 200); do [ -S /run/dbus/system_bus_socket ] && break; sleep 0.05; done
    calls=$work/calls.log
    : >"$calls"
    /usr/bin/python3 - "$calls" "$work/ready" <<'PY' &
import sys
import dbus
import dbus.mainloop.glib
from gi.repository import GLib

calls, ready = sys.argv[1:3]
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection("unix:path=/run/dbus/system_bus_socket")
for name in ("org.bellwarden.Privileged1", "org.freedesktop.timedate1"):
    if bus.request_name(name) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        raise SystemExit("cannot own " + name)


def note(_, msg):
    # Every call meant for the stand-ins (the bus daemon's own traffic aside).
    if msg.get_type() == 1 and msg.get_destination() not in (None, "org.freedesktop.DBus"):
        with open(calls, "a") as f:
            f.write("%s %s %s.%s from %s\n" % (msg.get_destination(), msg.get_path(), msg.get_interface(),
                                               msg.get_member(), msg.get_sender()))
    return None


bus.add_message_filter(note)
open(ready, "w").close()
GLib.MainLoop().run()
PY
    standin=$!
    for _ in $(seq 1 200); do [ -e "$work/ready" ] && break; sleep 0.05; done
    [ -e "$work/ready" ] || { echo "FAIL: the stand-ins did not start"; kill "$bus" "$standin"; exit 1; }
    # The stand-ins do write a call down: one to each, then the log starts
    # empty.
    for name in org.bellwarden.Privileged1 org.freedesktop.timedate1; do
        dbus-send --bus=unix:path=/run/dbus/system_bus_socket --print-reply --reply-timeout=2000 --dest=$name / \
            org.bellwarden.SelfTest.Probe >/dev/null 2>&1 || true
    done
    for _ in $(seq 1 100); do [ "$(wc -l <"$calls")" -ge 2 ] && break; sleep 0.05; done
    if [ "$(wc -l <"$calls")" -lt 2 ]; then
        echo "FAIL: the stand-ins do not write down the calls they get"
        kill "$bus" "$standin"
        exit 1
    fi
    : >"$calls"
    export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
    export DBUS_SESSION_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
    # The guard sees them from here: a test that did not hide this bus fails.
    if "$here/bus_guard.sh" "this check" 2>/dev/null; then
        echo "FAIL: bus_guard.sh does not see the stand-ins"
        kill "$bus" "$standin"
        exit 1
    fi
    rc=0
    ctest --test-dir "$build" --output-on-failure "$@" || rc=$?
    kill "$standin" "$bus" 2>/dev/null || true
    wait 2>/dev/null || true
    if [ -s "$calls" ]; then
        echo "FAIL: the stand-ins were called:"
        cat "$calls"
        exit 1
    fi
    echo "the stand-ins for the clock service and timedated got no call"
    exit "$rc"
fi

[ "$(id -u)" -eq 0 ] || skip "mapping the ids needs root"
for tool in unshare dbus-daemon ctest /usr/bin/python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
/usr/bin/python3 -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib' 2>/dev/null ||
    skip "python3-dbus or python3-gi is missing"
unshare --user --mount true 2>/dev/null || skip "no user namespaces here"
[ -d /run/dbus ] || skip "no /run/dbus to put the bus in"

work=$(mktemp -d /tmp/bw-nobus.XXXXXX)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
"$here/mapped_namespace.sh" bash "$0" "$build" --inside "$work" "$@"
