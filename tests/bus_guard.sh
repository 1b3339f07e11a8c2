#!/bin/sh
# Fails a test that could reach the machine's clock services: every bus
# within its reach that it did not start itself (the addresses in its
# environment, the standard system bus socket, the session bus in its
# runtime folder) must neither hold nor be able to start bellwarden's clock
# service or timedated. Run by the test harnesses before the test, after
# they hid /run/dbus. Exit 0: nothing within reach; 1: something is.
#   bus_guard.sh <what the test is called>
what=${1:-the test}
names="org.bellwarden.Privileged1 org.freedesktop.timedate1"

command -v dbus-send >/dev/null 2>&1 || exit 0 # nothing here speaks D-Bus either

# $1: a bus address. Prints every name it holds or can start.
names_on() {
    for method in ListNames ListActivatableNames; do
        timeout 5 dbus-send --bus="$1" --print-reply --reply-timeout=3000 --dest=org.freedesktop.DBus \
            /org/freedesktop/DBus org.freedesktop.DBus.$method 2>/dev/null
    done
}

# $1: a bus address. Fails the test when it holds one of the names.
refuse_bus() {
    case $1 in
    "" | unix:path=/dev/null/*) return 0 ;; # the harness's "no bus"
    esac
    case $1 in
    unix:path=*)
        p=${1#unix:path=}
        p=${p%%,*}
        [ -S "$p" ] || return 0
        ;;
    esac
    found=$(names_on "$1")
    for n in $names; do
        case $found in
        *"\"$n\""*)
            echo "FAIL: $what can reach $n on the bus at $1, which it did not start" >&2
            exit 1
            ;;
        esac
    done
}

refuse_bus "${DBUS_SYSTEM_BUS_ADDRESS:-}"
refuse_bus "${DBUS_SESSION_BUS_ADDRESS:-}"
refuse_bus unix:path=/run/dbus/system_bus_socket
refuse_bus unix:path=/var/run/dbus/system_bus_socket
[ -n "${XDG_RUNTIME_DIR:-}" ] && refuse_bus "unix:path=$XDG_RUNTIME_DIR/bus"
exit 0
