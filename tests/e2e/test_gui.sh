#!/usr/bin/env bash
# The program on a real X server (Xvfb) with a real XEmbed tray (trayer),
# driven by xdotool as a user would: icon, menu, Server Manager, Options with
# a server added and saved, About, Exit. Then the failures a user meets
# there: port 13 taken at start, and a save the store refuses.
# Screenshots go to $BW_E2E_SHOTS (default: the test's temp folder).
source "$(dirname "$0")/lib.sh" "$@"

for t in Xvfb trayer xdotool; do
    command -v "$t" >/dev/null || bw_skip "$t is not installed"
done
SHOTS=${BW_E2E_SHOTS:-$BW_TMP/shots}
mkdir -p "$SHOTS"

# The X server lives in this namespace too: its abstract socket is per
# network namespace.
bw_start_x -dpi 96
bw_spawn trayer trayer --edge top --align right --widthtype request --height 24 --SetDockType true
bw_wait 10 xdotool search --name '^panel$' || bw_fatal "trayer did not start"

shot() { command -v import >/dev/null && import -window root "$SHOTS/$1.png" 2>/dev/null; }
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(visible "$1")" ]; }
no_window() { [ -z "$(visible "$1")" ]; }
icons() { xdotool search --onlyvisible --class bellwarden 2>/dev/null; }
has_icon() { [ -n "$(icons)" ]; }
# The tray icon is the small docked window of the program's class.
find_icon() {
    local w
    for w in $(icons); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        [ "$WIDTH" -le 32 ] && [ "$HEIGHT" -le 32 ] && { echo "$w"; return 0; }
    done
    return 1
}
has_tray_icon() { find_icon >/dev/null; }
# The icon's grey "not listening" badge (#4a4a4a), in the panel's pixels:
# dozens of them, where the plain clock has one at most.
no_grey_badge() { ! grey_badge; }
grey_badge() {
    command -v import >/dev/null || return 1
    eval "$(xdotool getwindowgeometry --shell "$ICON")"
    [ "$(import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage txt:- 2>/dev/null \
         | grep -ci '#4A4A4A')" -ge 10 ]
}
# menu N: left press on the icon, then the Nth entry from the top.
menu() {
    xdotool mousemove --window "$ICON" 8 8 click 1
    sleep 0.5
    local keys=() i
    for ((i = 0; i < $1; ++i)); do keys+=(Down); done
    xdotool key "${keys[@]}" Return
}
# click WINDOW X Y, in pixels of its client area at 96 dpi and an 8-point
# face (twips / 15). The layouts grow with the desktop's font, so the place
# is scaled by the window's real width over its design width (DESIGN).
declare -A DESIGN
click() {
    local w=$1 x=$2 y=$3
    eval "$(xdotool getwindowgeometry --shell "$w")"
    local d=${DESIGN[$w]:-$WIDTH}
    xdotool mousemove --window "$w" $((x * WIDTH / d)) $((y * WIDTH / d)) click 1
}
options_window() { opts=$(visible '^Options$'); DESIGN[$opts]=410; } # 6150 twips

# ---- 1. The whole round as a user.
bw_write_ini ActAsServer=1 ActAsClient=0
bw_start gui
bw_check "the icon appears in the tray" bw_wait 15 has_tray_icon
ICON=$(find_icon) || bw_fatal "no tray icon"
shot 01-icon
if command -v import >/dev/null; then
    sleep 0.3
    bw_check "listening: the icon wears no badge" no_grey_badge
fi

# A second start of the same program shows this copy's window and ends.
"$BW_EXE" >"$BW_TMP/second.out" 2>"$BW_TMP/second.err" &
second=$!
BW_PIDS+=("$second")
bw_check "a second start ends" bw_wait_gone "$second" 15
wait "$second"; rc=$?
bw_check "with status 0" test "$rc" -eq 0
bw_check "and the running copy shows its window" bw_wait 5 has_window '^Bellwarden \(Listening\)$'
bw_check "one icon, not two" test "$(for w in $(icons); do eval "$(xdotool getwindowgeometry --shell "$w")"; [ "$WIDTH" -le 32 ] && echo "$w"; done | wc -l)" -eq 1
main=$(visible '^Bellwarden \(Listening\)$')
DESIGN[$main]=328 # 4920 twips
click "$main" 280 108 # Close: back to the tray
bw_wait 5 no_window '^Bellwarden \(Listening\)$' || bw_fail "Close did not hide the window"

xdotool mousemove --window "$ICON" 8 8 click 1
sleep 0.6
shot 02-menu
bw_check "a left press opens the menu" test "$(icons | wc -l)" -ge 2
xdotool key Down Return # Server Manager
bw_check "Server Manager shows the window, listening" bw_wait 5 has_window '^Bellwarden \(Listening\)$'
sleep 0.3
shot 03-server-manager
main=$(visible '^Bellwarden \(Listening\)$')
DESIGN[$main]=328
eval "$(xdotool getwindowgeometry --shell "$main")"
bw_log "main window ${WIDTH}x${HEIGHT} (host name shown: see 03-server-manager.png; $(hostname))"

menu 2 # Server Options
bw_check "Options opens the dialog" bw_wait 5 has_window '^Options$'
options_window
sleep 0.3
shot 04-options
# Options blocks only the Server Manager: the tray menu still answers.
menu 4 # About
bw_check "the tray menu works while Options is open (About opens)" bw_wait 5 has_window '^About Bellwarden$'
xdotool windowfocus --sync "$(visible '^About Bellwarden$')" 2>/dev/null
xdotool key Escape
bw_wait 5 no_window '^About Bellwarden$' || bw_fail "About did not close"
bw_check "Options is still open" has_window '^Options$'
click "$opts" 52 252 # Add Server
bw_check "Add Server opens the editor" bw_wait 5 has_window '^Add/Edit Server\.\.\.$'
add=$(visible '^Add/Edit Server\.\.\.$')
xdotool windowfocus --sync "$add" 2>/dev/null
xdotool type --delay 20 "time.example.test"
shot 05-add-server
xdotool key Return # OK is the default button
bw_wait 5 no_window '^Add/Edit Server\.\.\.$' || bw_fail "the editor did not close"
click "$opts" 202 437 # OK
bw_check "OK closes the dialog" bw_wait 5 no_window '^Options$'
bw_check "the server typed in is in the store's file" bw_wait 5 bw_ini_is Server0 time.example.test
bw_check "the count is saved with it" bw_ini_is NumberOfServers 1
bw_check "the autostart entry is written" test -s "$XDG_CONFIG_HOME/autostart/Bellwarden.desktop"

# A server added, moved to the top and saved there is the one the next walk
# tries first. The program's own listener is stopped first, so two small
# servers can take port 13 on their own addresses and log who is asked.
click "$main" 208 108 # Stop
bw_check "Stop: the window says ' (Not Listening)'" bw_wait 5 has_window '^Bellwarden \(Not Listening\)$'
gui_pid=$BW_PID # bw_spawn sets BW_PID to what it started
bw_spawn second "$BW_TOOL" serve 127.0.0.2 13 now+60 "$BW_TMP/second.log"
bw_spawn first "$BW_TOOL" serve 127.0.0.3 13 now+60 "$BW_TMP/first.log"
bw_wait_port 13 5 || bw_fail "the small servers did not start"
BW_PID=$gui_pid
add_server() {
    click "$opts" 52 252 # Add Server
    bw_wait 5 has_window '^Add/Edit Server\.\.\.$' || { bw_fail "the editor did not open"; return; }
    xdotool windowfocus --sync "$(visible '^Add/Edit Server\.\.\.$')" 2>/dev/null
    xdotool type --delay 20 "$1"
    xdotool key Return
    bw_wait 5 no_window '^Add/Edit Server\.\.\.$' || bw_fail "the editor did not close"
}
menu 2 # Server Options
bw_check "Options opens again" bw_wait 5 has_window '^Options$'
options_window
add_server 127.0.0.2
add_server 127.0.0.3
click "$opts" 100 106 # the first entry of the list
xdotool key End       # then the last one, 127.0.0.3
click "$opts" 204 252 # Up
click "$opts" 204 252 # Up again: now at the top
click "$opts" 30 72   # Act as client
sleep 0.3
shot 05b-options-moved
click "$opts" 202 437 # OK
bw_check "OK closes the dialog again" bw_wait 5 no_window '^Options$'
bw_check "the moved server is saved first" bw_wait 5 bw_ini_is Server0 127.0.0.3
bw_check "the others follow in order" \
    bash -c '[ "$1" = time.example.test ] && [ "$2" = 127.0.0.2 ]' _ \
    "$(bw_ini_get Server1)" "$(bw_ini_get Server2)"
menu 3 # Update Now
bw_check "the next walk tries the moved server first" bw_wait_text "$BW_TMP/first.log" accepted 10
bw_check "and ends there" test ! -s "$BW_TMP/second.log"

menu 4 # About
bw_check "About opens" bw_wait 5 has_window '^About Bellwarden$'
sleep 0.3
shot 06-about
xdotool key Escape
bw_check "About closes" bw_wait 5 no_window '^About Bellwarden$'

xdotool mousemove --window "$ICON" 8 8 click 1
sleep 0.5
xdotool key Up Return # Exit, the last entry
bw_check "Exit ends the process" bw_wait_gone "$BW_PID" 10
bw_check "and the icon is gone" bw_wait 5 bash -c '[ -z "$(xdotool search --onlyvisible --class bellwarden 2>/dev/null)" ]'
shot 07-after-exit

# ---- 2. Port 13 taken at start, and a save the store refuses. The program
#      runs without root's rights here, so a read-only folder holds.
export XDG_CONFIG_HOME=$BW_TMP/ro
BW_INI=$XDG_CONFIG_HOME/bellwarden.ini
bw_write_ini ActAsServer=1 ActAsClient=0 Frequency=5 NumberOfServers=1 Server0=kept.example.test Server1=
before=$(sha256sum <"$BW_INI")
chmod 555 "$XDG_CONFIG_HOME"
sysctl -qw net.ipv4.ip_unprivileged_port_start=0
bw_spawn holder "$BW_TOOL" serve 0.0.0.0 13 "held"
bw_wait_port 13 5 || bw_fatal "the port holder did not start"
setpriv --bounding-set -all --inh-caps -all \
    --securebits +noroot,+noroot_locked,+no_setuid_fixup,+no_setuid_fixup_locked \
    "$BW_EXE" >"$BW_TMP/ro.out" 2>"$BW_TMP/ro.err" &
BW_PID=$!
BW_PIDS+=("$BW_PID")
bw_check "port taken: the box 'Failure!' shows" bw_wait 15 has_window '^Failure!$'
sleep 0.3
shot 08-port-taken
xdotool windowfocus --sync "$(visible '^Failure!$')" 2>/dev/null
xdotool key Return
bw_wait 5 no_window '^Failure!$' || bw_fail "the box did not close"
bw_wait 15 has_tray_icon || bw_fail "no icon after the failed listen"
ICON=$(find_icon)
command -v import >/dev/null &&
    bw_check "the tray icon wears the 'not listening' badge" bw_wait 5 grey_badge
menu 1
bw_check "the window says ' (Not Listening)'" bw_wait 5 has_window '^Bellwarden \(Not Listening\)$'
shot 09-not-listening

menu 2
bw_wait 5 has_window '^Options$' || bw_fail "Options did not open"
options_window
click "$opts" 52 252
bw_wait 5 has_window '^Add/Edit Server\.\.\.$' || bw_fail "Add Server did not open"
xdotool windowfocus --sync "$(visible '^Add/Edit Server\.\.\.$')" 2>/dev/null
xdotool type --delay 20 "lost.example.test"
xdotool key Return
sleep 0.3
click "$opts" 202 437 # OK
bw_check "a refused save tells the user" bw_wait 5 has_window ' Error$'
sleep 0.3
shot 10-save-refused
chmod 755 "$XDG_CONFIG_HOME"
bw_check "the previous file is whole" test "$(sha256sum <"$BW_INI")" = "$before"
bw_check "the previous server list is kept" bw_ini_is Server0 kept.example.test
bw_check "still running" bw_alive "$BW_PID"

bw_log "screenshots: $SHOTS"
bw_finish
