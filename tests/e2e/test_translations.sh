#!/usr/bin/env bash
# The program in German (LANG=de_DE.UTF-8) on an X server with a
# StatusNotifierItem tray on a private session bus: port 13 is taken, so the
# failure box shows, translated; a walk sets the clock, and the item's tip
# says so in German with the time in the German form. The same run in
# English leaves a settings file that is the same byte for byte, except for
# the walk's own figures, which are read for their fixed form.
source "$(dirname "$0")/lib.sh" "$@"

for t in Xvfb xdotool gtk-sni-tray-standalone dbus-daemon dbus-send; do
    command -v "$t" >/dev/null || bw_skip "$t is not installed"
done
[ -e "$BW_BIN/translations/bellwarden_de.qm" ] || bw_fatal "the German translation was not built"

bw_spawn dbus dbus-daemon --session --address="unix:path=$BW_TMP/bus" --nofork --nopidfile
bw_wait 10 test -S "$BW_TMP/bus" || bw_fatal "no session bus"
export DBUS_SESSION_BUS_ADDRESS=unix:path=$BW_TMP/bus
bw_start_x -dpi 96

bus() { bw_sni_bus "$@"; }
watcher_prop() { bw_watcher_prop "$@"; }
bw_start_sni_host
# The tip of the item that process $1 registered.
tip_of() {
    local it service path
    it=$(watcher_prop RegisteredStatusNotifierItems | grep -o 'string "[^"]*"' | cut -d'"' -f2 |
         grep -F "StatusNotifierItem-$1-" | head -n1)
    [ -n "$it" ] || return 1
    service=${it%%/*}
    path=/${it#*/}
    [ "$path" = "/$it" ] && path=/StatusNotifierItem
    bus --dest="$service" "$path" org.freedesktop.DBus.Properties.Get string:org.kde.StatusNotifierItem \
        string:ToolTip
}
tip_has() { tip_of "$1" | grep -q -- "$2"; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(visible "$1")" ]; }
no_window() { [ -z "$(visible "$1")" ]; }

# Port 13 is held on 127.0.0.1, so the program's own listener fails; the one
# server in the list, on 127.0.0.2, is 5 s ahead.
bw_spawn holder "$BW_TOOL" serve 127.0.0.1 13 "held"
bw_spawn timeserver "$BW_TOOL" serve 127.0.0.2 13 now+5 "$BW_TMP/timeserver.log"
bw_wait_port 13 5 || bw_fatal "the small servers did not start"

# run NAME BOX-TITLE LOCALE-VARIABLES...: one run; its settings file is kept
# as $BW_TMP/NAME.ini.
run() {
    local name=$1 box=$2; shift 2
    bw_write_ini ActAsServer=1 ActAsClient=1 Frequency=60 NumberOfServers=1 Server0=127.0.0.2
    bw_start "$name" "$@"
    local pid=$BW_PID
    bw_check "$name: the failure box '$box' shows" bw_wait 15 has_window "^$box\$"
    command -v import >/dev/null && import -window root "$BW_TMP/$name-box.png" 2>/dev/null
    # Start-up goes on once the box is answered.
    xdotool windowfocus --sync "$(visible "^$box\$")" 2>/dev/null
    xdotool key Return
    bw_wait 5 no_window "^$box\$" || bw_fail "$name: the box did not close"
    bw_wait 15 bw_ini_is LastServer 127.0.0.2 || bw_fail "$name: the walk left no result in the store"
    RUN_PID=$pid
}

# ---- German.
run de 'Fehler!' LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8
pid=$RUN_PID
bw_check "de: the tip says the walk in German, at a German time" \
    bw_wait 10 tip_has "$pid" 'Abgeglichen um [0-2][0-9]:[0-5][0-9] mit 127\.0\.0\.2, um [0-9],[0-9] s vorgestellt'
bw_check "de: the tip says port 13 is not served, in German" tip_has "$pid" 'Port 13 wird nicht bedient'
bw_check "de: no English left in the tip" bash -c '! grep -q "Synchronised\|Not serving" <<<"$1"' _ "$(tip_of "$pid")"
# A second start shows the running copy's window, its title in German.
"$BW_EXE" >"$BW_TMP/second.out" 2>&1 && true
bw_check "de: the window's title is German" bw_wait 5 has_window '^Bellwarden \(nicht empfangsbereit\)$'
bw_stop "$pid"
cp "$BW_INI" "$BW_TMP/de.ini"

# ---- English, the same steps.
bw_wait 10 bw_not_alive "$pid"
run en 'Failure!' LC_ALL=C.UTF-8 LANG=C.UTF-8
pid=$RUN_PID
bw_check "en: the tip says the walk in English" \
    bw_wait 10 tip_has "$pid" 'Synchronised [0-2][0-9]:[0-5][0-9] from 127\.0\.0\.2, moved forward [0-9]\.[0-9] s'
bw_stop "$pid"
cp "$BW_INI" "$BW_TMP/en.ini"

# The walk's figures differ from run to run by the time it took; everything
# else is the same byte for byte, and the figures keep one form.
mask() { sed -E 's/^(LastDelta|LastContact)=.*/\1=*/' "$1"; }
bw_check "the store's file is the same in German and English (walk figures aside)" \
    cmp -s <(mask "$BW_TMP/de.ini") <(mask "$BW_TMP/en.ini")
for f in de en; do
    delta=$(bw_ini_get LastDelta "$BW_TMP/$f.ini")
    contact=$(bw_ini_get LastContact "$BW_TMP/$f.ini")
    bw_check "$f: LastDelta '$delta' is written with a decimal point" \
        bw_matches "$delta" '^-?[0-9]+(\.[0-9]+)?(E[-+][0-9]+)?$'
    bw_check "$f: LastContact '$contact' is written as H:mm:ss" bw_matches "$contact" '^[0-9]{1,2}:[0-5][0-9]:[0-5][0-9]$'
done
bw_finish
