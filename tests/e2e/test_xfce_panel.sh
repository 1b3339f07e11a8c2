#!/usr/bin/env bash
# The program under a real panel: Xfce's xfce4-panel (its notification-area
# plugin is the StatusNotifierItem watcher and host) with xfwm4 as the window
# manager, on a private X server and session bus. Both buttons on the icon
# open the panel's own menu (the program's menu read over DBusMenu), never
# the program's Qt popup; About chosen while Options is open is owned by
# Options and stays above it, so Escape reaches it and then Options. The
# notification service (xfce4-notifyd) starts after the program: the first
# failure goes to standard error, the next notice carries its buttons.
# Screenshots are kept in $BW_TMP with BW_E2E_KEEP=1.
source "$(dirname "$0")/lib.sh" "$@"

notifyd=$(ls /usr/lib/*/xfce4/notifyd/xfce4-notifyd 2>/dev/null | head -n1)
xfconfd=$(ls /usr/lib/*/xfce4/xfconf/xfconfd 2>/dev/null | head -n1)
for t in Xvfb xdotool xprop xfce4-panel xfwm4 dbus-daemon dbus-send dbus-monitor; do
    command -v "$t" >/dev/null || bw_skip "$t is not installed"
done
[ -x "$notifyd" ] || bw_skip "xfce4-notifyd is not installed"
[ -x "$xfconfd" ] || bw_skip "xfconfd is not installed"

# A session bus that can start the settings daemon the panel needs, and
# nothing else: no notification service until the test starts one.
mkdir -p "$BW_TMP/services"
printf '[D-BUS Service]\nName=org.xfce.Xfconf\nExec=%s\n' "$xfconfd" >"$BW_TMP/services/org.xfce.Xfconf.service"
cat >"$BW_TMP/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path=$BW_TMP/bus</listen><auth>EXTERNAL</auth>
<servicedir>$BW_TMP/services</servicedir>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
EOF
bw_spawn dbus dbus-daemon --config-file="$BW_TMP/bus.conf" --nofork --nopidfile
bw_wait 10 test -S "$BW_TMP/bus" || bw_fatal "no session bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$BW_TMP/bus
bw_start_x -dpi 96

# One panel along the top with the notification area alone in it.
panel_xml=$XDG_CONFIG_HOME/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml
mkdir -p "$(dirname "$panel_xml")"
cat >"$panel_xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="icon-size" type="uint" value="16"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
EOF

bus() { dbus-send --session --print-reply "$@" 2>/dev/null; }
watcher_prop() {
    bus --dest=org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher "string:$1"
}
host_up() { watcher_prop IsStatusNotifierHostRegistered | grep -q 'boolean true'; }
wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
shot() { command -v import >/dev/null && import -window root "$BW_TMP/$1.png" 2>/dev/null; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(visible "$1")" ]; }
no_window() { [ -z "$(visible "$1")" ]; }

bw_spawn wm xfwm4 --compositor=off
bw_wait 20 wm_up || bw_fatal "xfwm4 did not start"
# The panel now and then fails while it starts (before the program is there,
# so it is not what is under test): a few tries before giving up.
for try in 1 2 3; do
    bw_spawn "panel$try" xfce4-panel
    panel_pid=$BW_PID
    bw_wait 20 host_up && break
    echo "note: the panel did not start (try $try): $(tail -n 3 "$BW_TMP/panel$try.err" | tr '\n' ' ')"
    bw_stop "$panel_pid"
    [ "$try" -lt 3 ] || bw_fatal "xfce4-panel's StatusNotifierWatcher and host did not come up in 3 tries"
done

# The menu's traffic and the notices, as the bus carries them.
bw_spawn monitor dbus-monitor --session "interface='com.canonical.dbusmenu'" \
    "interface='org.freedesktop.Notifications'"
monitor_log=$BW_TMP/monitor.out
bw_wait 5 test -s "$monitor_log" || bw_fatal "dbus-monitor did not start"

# The one server in the list does not answer: every walk fails.
bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=60 NumberOfServers=1 Server0=127.0.0.2 Server1=
bw_start xfce
pid=$BW_PID
# The program's is the only item on this bus (the watcher may name it by
# its bus name or by its connection's).
item() { watcher_prop RegisteredStatusNotifierItems | grep -o 'string "[^"]*"' | cut -d'"' -f2 | head -n1; }
registered() { [ -n "$(item)" ]; }
bw_check "the icon registers with the panel's watcher" bw_wait 20 registered
service=$(item)
service=${service%%/*}
bw_log "item: $(item)"
item_prop() {
    bus --dest="$service" /StatusNotifierItem org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierItem "string:$1"
}
item_says() { item_prop "$1" | grep -q -- "$2"; }
bw_check "the item is its menu" item_says ItemIsMenu 'boolean true'
bw_check "the walk failed: the item asks for attention" bw_wait 15 item_says Status NeedsAttention
bw_check "and says so to screen readers" item_says IconAccessibleDesc 'synchronisation failed'
bw_check "its attention picture says the same" item_says AttentionAccessibleDesc 'synchronisation failed'
# No notification service yet: the first failure is written out.
bw_check "with no notification service, the failure goes to standard error" \
    bw_wait 15 bw_file_has "$BW_TMP/xfce.err" 'No server answered'

# Where the panel drew the icon: the middle of what stands out of the
# panel's own colour (the notification area is the panel's only plugin).
panel=$(xdotool search --onlyvisible --class xfce4-panel 2>/dev/null | head -n1)
[ -n "$panel" ] || bw_fatal "no panel window"
eval "$(xdotool getwindowgeometry --shell "$panel")"
panel_x=$X panel_y=$Y panel_w=$WIDTH panel_h=$HEIGHT
spot=""
find_icon() {
    local box w h x y
    import -window root "$BW_TMP/panel.png" 2>/dev/null || return 1
    box=$(convert "$BW_TMP/panel.png" -crop "${panel_w}x${panel_h}+${panel_x}+${panel_y}" +repage \
        -fuzz 12% -trim -format '%@' info: 2>/dev/null)
    [[ $box =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || return 1
    w=${BASH_REMATCH[1]} h=${BASH_REMATCH[2]} x=${BASH_REMATCH[3]} y=${BASH_REMATCH[4]}
    [ "$w" -ge 8 ] && [ "$w" -le 40 ] || return 1
    spot="$((panel_x + x + w / 2)) $((panel_y + y + h / 2))"
}
bw_check "the panel shows the icon" bw_wait 15 find_icon
read -r icon_x icon_y <<<"${spot:-8 8}"
bw_log "icon at $icon_x,$icon_y"
shot 01-panel

ours_visible() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null; }
has_ours() { [ -n "$(ours_visible)" ]; }
no_popup() { ! bw_wait 1 has_ours; }
# The panel's menu drops from the icon over the bare (black) root window:
# a light spot just under the icon is the menu.
menu_x=$((icon_x + 30)) menu_y=$((panel_y + panel_h + 12))
menu_open() {
    import -window root -crop "1x1+$menu_x+$menu_y" -depth 8 txt:- 2>/dev/null | tail -n1 | grep -q '#' &&
        ! import -window root -crop "1x1+$menu_x+$menu_y" -depth 8 txt:- 2>/dev/null | tail -n1 | grep -q '#000000'
}
menu_shut() { ! menu_open; }
calls() { grep -c "member=$1" "$monitor_log"; }
# press BUTTON NAME: a press on the icon; the panel's menu must open (the
# panel asks for the menu, and shows a window of its own) and no window of
# the program's may appear.
press() {
    local button=$1 name=$2 before
    before=$(($(calls AboutToShow) + $(calls GetLayout)))
    xdotool mousemove "$icon_x" "$icon_y" click "$button"
    bw_check "$name: the panel asks for the program's menu" \
        bw_wait 5 bash -c '[ $(($(grep -c member=AboutToShow "$1") + $(grep -c member=GetLayout "$1"))) -gt "$2" ]' \
        _ "$monitor_log" "$before"
    bw_check "$name: the panel's menu opens" bw_wait 5 menu_open
    shot "02-menu-$name"
    # The program's popup would follow the press within a moment.
    bw_check "$name: no menu of the program's own" no_popup
}
menu_shut || bw_fatal "something is drawn where the menu will be"
press 1 left
xdotool key Escape
bw_wait 5 menu_shut || bw_fail "Escape did not close the panel's menu"
press 3 right
xdotool key Escape
bw_wait 5 menu_shut || bw_fail "Escape did not close the panel's menu"

# menu N: the Nth entry of the panel's menu, by the keyboard.
menu() {
    local n=$1
    xdotool mousemove "$icon_x" "$icon_y" click 1
    bw_wait 5 menu_open || bw_fail "the panel's menu did not open"
    for _ in $(seq "$n"); do xdotool key Down; done
    xdotool key Return
}

# About over Options: About is owned by Options, stays over it when Options
# is clicked, and each takes its Escape in turn.
menu 2 # Server Options
bw_check "Options opens from the panel's menu" bw_wait 10 has_window '^Options$'
opts=$(visible '^Options$')
menu 4 # About Bellwarden
bw_check "About opens over Options" bw_wait 10 has_window '^About Bellwarden$'
about=$(visible '^About Bellwarden$')
bw_check "About is owned by Options" \
    bash -c 'xprop -id "$1" WM_TRANSIENT_FOR | grep -qi "$(printf "0x%x" "$2")"' _ "$about" "$opts"
eval "$(xdotool getwindowgeometry --shell "$opts")"
xdotool mousemove $((X + 10)) $((Y + HEIGHT - 10)) click 1 # a click on Options, clear of About
sleep 0.3
shot 03-about-over-options
stacking() { xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep -i '^0x'; }
above() { # above A B: A is stacked over B
    local a b
    a=$(stacking | grep -n -i "$(printf '0x%x' "$1")\$" | cut -d: -f1)
    b=$(stacking | grep -n -i "$(printf '0x%x' "$2")\$" | cut -d: -f1)
    [ -n "$a" ] && [ -n "$b" ] && [ "$a" -gt "$b" ]
}
bw_check "a click on Options leaves About above it" above "$about" "$opts"
xdotool key Escape
bw_check "Escape closes About" bw_wait 5 no_window '^About Bellwarden$'
xdotool windowfocus --sync "$opts" 2>/dev/null
xdotool key Escape
bw_check "then Escape closes Options" bw_wait 5 no_window '^Options$'

# The notification service comes up now; Update Now from the panel's menu
# fails again, and this notice carries its buttons.
bw_spawn notifyd "$notifyd"
notices_up() { bus --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
    org.freedesktop.Notifications.GetServerInformation >/dev/null; }
bw_check "xfce4-notifyd starts" bw_wait 15 notices_up
menu 3 # Update Now
notified() { grep -A12 'member=Notify' "$monitor_log" | grep -q '"update-now"'; }
bw_check "the notice offers Update Now and Help" bw_wait 20 notified
bw_check "asked what the late service offers" bw_wait 5 bash -c '[ "$(grep -c member=GetCapabilities "$1")" -ge 1 ]' _ "$monitor_log"
bw_check "the service shows it" bw_wait 10 bash -c '[ -n "$(xdotool search --onlyvisible --class xfce4-notifyd 2>/dev/null)" ]'
sleep 0.3
shot 04-notice
# Its last button, Help, at the notice's lower right corner.
notice=$(xdotool search --onlyvisible --class xfce4-notifyd 2>/dev/null | head -n1)
eval "$(xdotool getwindowgeometry --shell "$notice")"
xdotool mousemove $((X + WIDTH - 60)) $((Y + HEIGHT - 30)) click 1
bw_check "its Help button opens the help" bw_wait 10 has_window '^Bellwarden Help$'
bw_check "the failure written out once, not again" \
    test "$(grep -c 'No server answered' "$BW_TMP/xfce.err")" -eq 1
bw_check "still running" bw_alive "$pid"
bw_stop "$pid"
bw_finish
