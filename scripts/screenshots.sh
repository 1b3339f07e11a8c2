#!/usr/bin/env bash
# Takes the README's screenshots on a private X server (96 dpi) with an XEmbed
# tray: the tray menu, the main window, the about box and the options dialog,
# then the about box and the options dialog in a dark theme at 10 points. The program runs in its
# own user and network namespace (private loopback, no rights on the clock)
# with a throw-away home. Needs: xvfb trayer xdotool imagemagick iproute2.
# Usage: scripts/screenshots.sh [build/bin] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
bin=$(realpath "${1:-build/bin}")
out=$(realpath -m "${2:-docs/screenshots}")
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 800x600x24 -dpi 96 -nolisten tcp 9>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY QT_QPA_PLATFORM
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
       --tint 0xd0d0d0 --transparent true --alpha 0 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool search --name '^panel$' >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/home/.config"
unshare -Urn sh -c "ip link set lo up; HOME='$work/home' XDG_CONFIG_HOME='$work/home/.config' \
  exec '$bin/bellwarden'" >"$work/log" 2>&1 &
app=$!
pids+=($app)

icon=""
for _ in $(seq 100); do
  icon=$(xdotool search --onlyvisible --class bellwarden 2>/dev/null | head -n1 || true)
  [ -n "$icon" ] && break; sleep 0.1
done
[ -n "$icon" ] || { echo "no tray icon appeared"; cat "$work/log"; exit 1; }

# shot NAME [WxH+X+Y]: the whole screen, or the part of it given.
shot() {
  sleep 0.6
  import -window root ${2:+-crop "$2"} "$out/$1.png"
  echo "wrote $out/$1.png"
}

# winshot NAME TITLE: the one window of that title.
winshot() {
  sleep 0.6
  import -window "$(xdotool search --onlyvisible --name "$2" | head -n1)" "$out/$1.png"
  echo "wrote $out/$1.png"
}

# Left press on the icon: the menu opens at the pointer.
xdotool mousemove --window "$icon" 8 8 click 1
shot tray-menu 300x170+500+0
# Server Manager (first entry).
xdotool key Down Return 2>/dev/null || true
shot main-window 800x400+0+0
# About from the menu: right press this time.
xdotool mousemove --window "$icon" 8 8 click 3
sleep 0.4
xdotool key Down Down Down Down Return
shot about-box 800x400+0+0
xdotool key Escape
sleep 0.3
# Server Options from the menu: the options dialog, centred on the screen.
xdotool mousemove --window "$icon" 8 8 click 1
sleep 0.4
xdotool key Down Down Return
shot options-dialog 800x600+0+0
xdotool key Escape
sleep 0.3
# Exit: the icon goes, then the program.
xdotool mousemove --window "$icon" 8 8 click 1
sleep 0.4
xdotool key Up Return
for _ in $(seq 50); do xdotool search --onlyvisible --class bellwarden >/dev/null 2>&1 || break; sleep 0.1; done
if xdotool search --onlyvisible --class bellwarden >/dev/null 2>&1; then
  echo "the icon is still there after Exit"; exit 1
fi
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then echo "the program still runs after Exit"; exit 1; fi
echo "Exit: icon gone, program ended"
cat "$work/log"

# The same program in a dark theme with a 10-point font, as a KDE desktop
# sets them: Qt's KDE theme reads the colours and the font from kdeglobals.
cat >"$work/home/.config/kdeglobals" <<'KDE'
[General]
font=DejaVu Sans,10,-1,5,50,0,0,0,0,0
[Colors:Window]
BackgroundNormal=42,46,50
ForegroundNormal=239,240,241
[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=239,240,241
[Colors:View]
BackgroundNormal=27,30,32
ForegroundNormal=239,240,241
[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252
KDE
unshare -Urn sh -c "ip link set lo up; HOME='$work/home' XDG_CONFIG_HOME='$work/home/.config' \
  XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5 exec '$bin/bellwarden'" >"$work/log-dark" 2>&1 &
app=$!
pids+=($app)
icon=""
for _ in $(seq 100); do
  icon=$(xdotool search --onlyvisible --class bellwarden 2>/dev/null | head -n1 || true)
  [ -n "$icon" ] && break; sleep 0.1
done
[ -n "$icon" ] || { echo "no tray icon appeared (dark theme)"; cat "$work/log-dark"; exit 1; }
xdotool mousemove --window "$icon" 8 8 click 1
sleep 0.4
xdotool key Down Down Down Down Return
winshot about-box-dark '^About Bellwarden$'
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$icon" 8 8 click 1
sleep 0.4
xdotool key Down Down Return
winshot options-dialog-dark '^Options$'
xdotool key Escape
sleep 0.3
xdotool mousemove --window "$icon" 8 8 click 1
sleep 0.4
xdotool key Up Return
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
cat "$work/log-dark"
