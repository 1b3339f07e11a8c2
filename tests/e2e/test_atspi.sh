#!/usr/bin/env bash
# What a screen reader sees: the program under Xvfb with a private session
# bus and the accessibility bus (at-spi2-core), its tree walked through
# AT-SPI as Orca would (tests/e2e/atspi_tree.py): the main window and the
# options dialog are a dialog or frame, every control in them has a name,
# the frames that group controls are named, and nothing hidden offers itself
# to the keyboard. The listing is kept in the log.
source "$(dirname "$0")/lib.sh" "$@"

for t in Xvfb xdotool dbus-daemon; do
    command -v "$t" >/dev/null || bw_skip "$t is not installed"
done
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || bw_skip "at-spi2-core is not installed"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || bw_skip "python3-pyatspi is not installed"

bw_start_x -dpi 96

# A session bus of the test's own, and the accessibility bus on it.
bw_spawn session dbus-daemon --session --nofork --address="unix:path=$BW_TMP/session-bus"
bw_wait 30 test -S "$BW_TMP/session-bus" || bw_fatal "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$BW_TMP/session-bus"
bw_spawn launcher "$launcher" --launch-immediately
a11y_up() { dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; }
bw_wait 30 a11y_up || bw_fatal "the accessibility bus did not start"

visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(visible "$1")" ]; }

# No tray on this desktop: the main window stays open, with its one box.
bw_write_ini ActAsServer=1 ActAsClient=0
bw_start program QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
bw_wait 45 has_window '^Bellwarden \(Listening\)$' || bw_fatal "the main window did not appear"
bw_wait 30 has_window '^Bellwarden$' || bw_fatal "the no-tray box did not appear"
box=$(visible '^Bellwarden$')
main=$(visible '^Bellwarden \(Listening\)$')
title=$(xdotool getwindowname "$main")
bw_log "main window: $title"

/usr/bin/python3 "$(dirname "$0")/atspi_tree.py" bellwarden "$title" >"$BW_TMP/main-tree.txt" 2>&1
status=$?
cat "$BW_TMP/main-tree.txt"
bw_check "the main window is a dialog or frame, and every control in it has a name" test "$status" -eq 0
bw_check "the host fields are named by their labels" \
    bash -c 'grep -q "text | Host Name:" "$1" && grep -q "text | Host Address:" "$1"' _ "$BW_TMP/main-tree.txt"

# The box answered, then the options dialog: a press on Options (1560,
# 1440 twips; the layout grows with the font, so scaled by the window's
# width over its design width, 328 px).
xdotool windowfocus --sync "$box" 2>/dev/null
xdotool key Return
bw_wait 20 bash -c '[ -z "$(xdotool search --onlyvisible --name "^Bellwarden\$" 2>/dev/null)" ]' \
    || bw_fatal "the box did not close"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" $((136 * WIDTH / 328)) $((108 * WIDTH / 328)) click 1
bw_wait 20 has_window '^Options$' || bw_fatal "Options did not open"
/usr/bin/python3 "$(dirname "$0")/atspi_tree.py" bellwarden Options >"$BW_TMP/options-tree.txt" 2>&1
status=$?
cat "$BW_TMP/options-tree.txt"
bw_check "every control of the options dialog has a name, its frames too, and nothing hidden is a keyboard stop" test "$status" -eq 0
for want in "push button | Move up" "push button | Move down" "list | List of Active Servers" \
            "slider | Frequency (In Minutes)" "text | Last Change" "text | Last Contact" \
            "text | Last Server" "check box | Act as server" "frame | Server and client" \
            "frame | Last synchronisation" "frame | Synchronisation interval"; do
    bw_check "a screen reader hears \"$want\"" grep -qF "$want" "$BW_TMP/options-tree.txt"
done
# Descriptions say what a control does, not its tooltip.
bw_check "the Help button is described as opening help, not as the options' tooltip" \
    grep -qF "push button | Help | Opens Bellwarden's help." "$BW_TMP/main-tree.txt"
bw_check "Move up says what it does" \
    grep -qF "push button | Move up | Moves the selected server one place up" "$BW_TMP/options-tree.txt"
bw_finish
