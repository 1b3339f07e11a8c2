#!/bin/sh
# Runs one test in a private user, network and mount namespace: the kernel
# refuses any change of the real clock there, loopback is the test's own, so
# no test can move this machine's clock or reach another host whatever it
# does, and /run/dbus is an empty folder of its own, so no bus of the
# machine's (an installed clock service, timedated) is within its reach.
# The bus addresses name no bus; a test that wants one starts its own.
# Where namespaces are not available the test runs as it is, and fails when
# the machine's buses would answer it (bus_guard.sh).
here=$(cd "$(dirname "$0")" && pwd)
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/dev/null/no-system-bus
export DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus
if unshare -Urnm true 2>/dev/null; then
  exec unshare -Urnm sh -c '
    ip link set lo up 2>/dev/null
    if [ -d /run/dbus ]; then
      mount -t tmpfs -o mode=0755 bw-no-bus /run/dbus || { echo "isolate.sh: cannot hide /run/dbus" >&2; exit 1; }
    fi
    "$0" "$1" || exit 1
    shift
    exec "$@"' "$here/bus_guard.sh" "${1##*/}" "$@"
fi
echo "isolate.sh: no user namespaces here; running without isolation" >&2
"$here/bus_guard.sh" "${1##*/}" || exit 1
exec "$@"
