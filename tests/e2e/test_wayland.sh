#!/usr/bin/env bash
# The program on a Wayland desktop (weston, headless) with a
# StatusNotifierItem tray on a private session bus: with no platform chosen
# it runs on Wayland, registers its icon with the watcher and exports its
# menu over DBusMenu for the tray host to show; a press reported by the host
# opens the menu and nothing aborts. Then a Wayland display that cannot be
# reached: the program falls back to X11. Last, a walk that fails (nothing
# listens where the one server is): the item's status asks for attention.
source "$(dirname "$0")/lib.sh" "$@"

for t in weston gtk-sni-tray-standalone dbus-daemon dbus-send Xvfb; do
    command -v "$t" >/dev/null || bw_skip "$t is not installed"
done
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
ls "$plugins"/platforms/libqwayland-* >/dev/null 2>&1 || bw_skip "Qt's Wayland plugin (qt6-wayland) is not installed"

# A private session bus; the tray host (a GTK program that needs X11 for its
# panel) runs on a private X server, the program on weston.
bw_spawn dbus dbus-daemon --session --address="unix:path=$BW_TMP/bus" --nofork --nopidfile
bw_wait 10 test -S "$BW_TMP/bus" || bw_fatal "no session bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$BW_TMP/bus
bw_spawn weston weston --backend=headless-backend.so --socket=bw-wayland --idle-time=0
bw_wait 10 test -S "$XDG_RUNTIME_DIR/bw-wayland" || bw_fatal "weston did not start"
bw_start_x
x11=$DISPLAY
unset DISPLAY

bus() { bw_sni_bus "$@"; }
watcher_prop() { bw_watcher_prop "$@"; }
bw_start_sni_host DISPLAY="$x11"

# ---- 1. Wayland, nothing chosen: the program picks the Wayland platform.
bw_write_ini ActAsServer=1 ActAsClient=0
bw_start wayland WAYLAND_DISPLAY=bw-wayland
pid=$BW_PID
items() { watcher_prop RegisteredStatusNotifierItems | grep -o 'string "[^"]*"' | cut -d'"' -f2; }
has_item() { [ -n "$(items)" ]; }
bw_check "the icon registers with the watcher" bw_wait 15 has_item
item=$(items | head -n1)
bw_log "registered item: $item"
bw_check "the program runs on Wayland" bw_wait 5 grep -q 'libQt6WaylandClient' "/proc/$pid/maps"
bw_check "not on X11" bash -c "! grep -q 'libqxcb' /proc/$pid/maps"
service=${item%%/*}
path=/${item#*/}
[ "$path" = "/$item" ] && path=/StatusNotifierItem
item_prop() { bus --dest="$service" "$path" org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem "string:$1"; }
menu=$(item_prop Menu | grep -o 'object path "[^"]*"' | cut -d'"' -f2)
bw_log "menu: $menu"
bw_check "the item has a menu (not /NO_DBUSMENU)" bash -c '[ -n "$1" ] && [ "$1" != /NO_DBUSMENU ]' _ "$menu"
bus --dest="$service" "$menu" com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string: >"$BW_TMP/layout.txt"
# DBusMenu marks the access key with '_' where the program's captions have '&'.
for entry in "_Server Manager" "Server _Options" "_Update Now" "_About Bellwarden" "_Help" "E_xit"; do
    bw_check "the exported menu has '$entry'" grep -q "\"$entry\"" "$BW_TMP/layout.txt"
done
bw_check "listening: the item's status is Active" bash -c 'grep -q "\"Active\"" <<<"$1"' _ "$(item_prop Status)"
bw_check "the item sends its pictures" bash -c '[ "$(grep -c "int32 16" <<<"$1")" -ge 2 ]' _ "$(item_prop IconPixmap)"
bw_check "the item's tooltip or title names Bellwarden" \
    bash -c 'grep -q Bellwarden <<<"$1$2"' _ "$(item_prop Title)" "$(item_prop ToolTip)"
# A left press as the host reports it, and the host asking for the menu.
bus --dest="$service" "$path" org.kde.StatusNotifierItem.Activate int32:10 int32:10 >/dev/null
bus --dest="$service" "$path" org.kde.StatusNotifierItem.ContextMenu int32:10 int32:10 >/dev/null
sleep 0.5
bw_check "still running after the presses" bw_alive "$pid"
bw_check "and serving" bw_is_daytime "$(bw_daytime 127.0.0.1 13 5000)"
bw_check "no abort, no platform error on stderr" bash -c '! grep -qi "abort\|could not\|platform plugin" "$1"' _ "$BW_TMP/wayland.err"
bw_stop "$pid"

# ---- 2. A Wayland display that is not there, X11 beside it: X11 it is.
bw_start fallback WAYLAND_DISPLAY=bw-nowhere DISPLAY="$x11"
pid=$BW_PID
bw_check "falls back to X11" bw_wait 15 grep -q 'libqxcb' "/proc/$pid/maps"
new_item() { items | grep -qvxF -- "$item"; } # another copy, another bus name
bw_check "and registers its icon there" bw_wait 15 new_item
bw_check "and runs on" bw_alive "$pid"
bw_stop "$pid"

# ---- 3. A walk that fails, and the item says so.
bw_wait 10 bw_port_free 13
bw_write_ini ActAsServer=0 ActAsClient=1 NumberOfServers=1 Server0=127.0.0.1 Server1=
bw_start failed WAYLAND_DISPLAY=bw-wayland
pid=$BW_PID
attention() {
    local it service path
    it=$(items | grep -F "StatusNotifierItem-$pid-" | head -n1) # the item's name carries its process
    [ -n "$it" ] || return 1
    service=${it%%/*}
    path=/${it#*/}
    [ "$path" = "/$it" ] && path=/StatusNotifierItem
    bus --dest="$service" "$path" org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem \
        string:Status | grep -q '"NeedsAttention"'
}
bw_check "the walk failed: the item's status is NeedsAttention" bw_wait 15 attention
bw_check "and runs on" bw_alive "$pid"
bw_stop "$pid"
bw_finish
