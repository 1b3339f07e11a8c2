#!/usr/bin/env bash
# Takes the README's screenshots on a private X server (1024 x 768, 96 dpi)
# with an XEmbed tray (trayer) and no window manager, so the windows show no
# title bar. One session per look:
#   plain      the tray menu, the main window, the about box, the options dialog
#   dark       the about box and the options dialog in a dark theme, 10 points
#   16pt       the options dialog with a 16-point desktop font
#   2x         the main window and the about box at twice the size
#   port-taken the icon's "not listening" badge and the box that says why
#   de, fr     the tray menu, the main window and the options dialog in German
#              and in French
# plus the tray icon's states drawn by bw_tray_sheet. The program runs in its
# own user and network namespace (private loopback, no rights on the clock)
# with a throw-away home. Needs: xvfb trayer xdotool imagemagick iproute2 python3.
# Usage: scripts/screenshots.sh [build/bin] [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
# Everything runs in a user, network and mount namespace of its own: a
# private loopback where port 13 is free, no rights on the clock, and an X
# socket folder no other X server on this machine can take over.
if [ -z "${BW_SHOTS_INSIDE:-}" ]; then
  export BW_SHOTS_INSIDE=1
  exec unshare -Urnm --fork bash "$0" "$@"
fi
ip link set lo up
# A fresh machine has no socket folder yet to mount over.
mkdir -p -m 1777 /tmp/.X11-unix 2>/dev/null || true
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
bin=$(realpath "${1:-build/bin}")
out=$(realpath -m "${2:-docs/screenshots}")
mkdir -p "$out"
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

Xvfb -displayfd 9 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 9>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY QT_QPA_PLATFORM
trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
       --tint 0xd0d0d0 --transparent true --alpha 0 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool search --name '^panel$' >/dev/null 2>&1 && break; sleep 0.1; done

# shot NAME [WxH+X+Y]: the whole screen, or the part of it given.
shot() {
  sleep 0.6
  import -window root ${2:+-crop "$2"} +repage "$out/$1.png"
  echo "wrote $out/$1.png"
}
# winshot NAME TITLE: the one window of that title.
winshot() {
  sleep 0.6
  import -window "$(xdotool search --onlyvisible --name "$2" | head -n1)" "$out/$1.png"
  echo "wrote $out/$1.png"
}
# The tray icon: the small docked window of the program's class.
find_icon() {
  local w
  for w in $(xdotool search --onlyvisible --class bellwarden 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    [ "$WIDTH" -le 48 ] && [ "$HEIGHT" -le 48 ] && { echo "$w"; return 0; }
  done
  return 1
}
# menu KEYS...: a left press on the icon, then the keys.
menu() {
  icon=$(find_icon || echo "$icon")
  xdotool mousemove --window "$icon" 8 8 click 1
  sleep 0.4
  [ $# -eq 0 ] || xdotool key "$@"
}

# session NAME [VAR=value...]: a fresh home, then the program with that
# environment; sets $app and $icon. HOLD_PORT=1 keeps port 13 taken.
session() {
  local name=$1; shift
  rm -rf "$work/home"; mkdir -p "$work/home/.config"
  [ -f "$work/kdeglobals" ] && mv "$work/kdeglobals" "$work/home/.config/kdeglobals"
  if [ "${HOLD_PORT:-}" = 1 ]; then
    # SO_REUSEADDR as servers set it, so a connection an earlier session
    # served and that lingers (TIME_WAIT) cannot refuse the bind.
    python3 -c 'import socket,time; s=socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0",13)); s.listen(); time.sleep(3600)' &
    holder=$!
    pids+=($holder)
    # The program starts only once the port is held: a slow start of the
    # holder would otherwise leave the port to the program.
    for _ in $(seq 100); do
      [ -n "$(ss -Hltn 'sport = :13')" ] && break
      kill -0 "$holder" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$holder" 2>/dev/null || { echo "port 13 could not be held ($name)"; exit 1; }
  fi
  mkdir -p -m 700 "$work/run"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/run" "$@" "$bin/bellwarden" >"$work/log-$name" 2>&1 &
  app=$!
  pids+=($app)
  icon=""
  [ "${HOLD_PORT:-}" = 1 ] && return 0 # the box comes before the icon
  for _ in $(seq 100); do
    icon=$(find_icon || true)
    [ -n "$icon" ] && break; sleep 0.1
  done
  [ -n "$icon" ] || { echo "no tray icon appeared ($name)"; cat "$work/log-$name"; exit 1; }
}
# quit: Exit from the menu; the icon goes, then the program.
quit() {
  menu Up Return
  for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app" 2>/dev/null; then echo "the program still runs after Exit"; exit 1; fi
  sleep 0.3
}
# kde FONT [dark]: the desktop font (and a dark palette) as a KDE session
# sets them; Qt's KDE theme reads kdeglobals.
kde() {
  { echo "[General]"; echo "font=DejaVu Sans,$1,-1,5,50,0,0,0,0,0"
    if [ "${2:-}" = dark ]; then cat <<'KDE'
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
    fi; } >"$work/kdeglobals"
}
KDEENV="XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5"

# ---- plain, 96 dpi
session plain
menu                         # the menu opens at the pointer
shot tray-menu 300x170+724+0
xdotool key Down Return      # Server Manager
winshot main-window '^Bellwarden \(Listening\)$'
menu Down Down Down Down Return
winshot about-box '^About Bellwarden$'
xdotool key Escape; sleep 0.3
menu Down Down Return
winshot options-dialog '^Options$'
xdotool key Escape; sleep 0.3
quit

# ---- dark, 10 points
kde 10 dark
session dark $KDEENV
menu Down Down Down Down Return
winshot about-box-dark '^About Bellwarden$'
xdotool key Escape; sleep 0.3
menu Down Down Return
winshot options-dialog-dark '^Options$'
xdotool key Escape; sleep 0.3
quit

# ---- 16 points on 1024 x 768: the options dialog stops at the screen
kde 16
session 16pt $KDEENV
menu Down Down Return
shot options-dialog-16pt
xdotool key Escape; sleep 0.3
quit

# ---- twice the size
session 2x QT_SCALE_FACTOR=2
menu Down Return
winshot main-window-2x '^Bellwarden \(Listening\)$'
menu Down Down Down Down Return
winshot about-box-2x '^About Bellwarden$'
xdotool key Escape; sleep 0.3
quit

# ---- in another language: German has the longest captions
# lang CODE LISTENING-TITLE OPTIONS-TITLE
lang() {
  session "$1" LC_ALL="$1.UTF-8" LANG="$1.UTF-8"
  menu
  shot "tray-menu-${1%%_*}" 300x170+724+0
  xdotool key Down Return    # Server Manager
  winshot "main-window-${1%%_*}" "$2"
  menu Down Down Return
  winshot "options-dialog-${1%%_*}" "$3"
  xdotool key Escape; sleep 0.3
  quit
}
lang de_DE '^Bellwarden \(empfangsbereit\)$' '^Optionen$'
lang fr_FR '^Bellwarden \(.*coute\)$' '^Options$'

# ---- port 13 taken: the box, then the icon with its badge
# port_taken SUFFIX BOX-TITLE [VAR=value...]
port_taken() {
  local suffix=$1 title=$2; shift 2
  HOLD_PORT=1 session "port-taken$suffix" "$@"
  local box=""
  for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n1 || true)
    [ -n "$box" ] && break; sleep 0.1
  done
  [ -n "$box" ] || { echo "no '$title' box appeared"; cat "$work/log-port-taken$suffix"; exit 1; }
  winshot "port-taken-box$suffix" "^$title\$"
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  for _ in $(seq 100); do find_icon >/dev/null && break; sleep 0.1; done
  sleep 0.5
  if [ -z "$suffix" ]; then
    eval "$(xdotool getwindowgeometry --shell "$(find_icon)")"
    import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage -filter point -resize 400% \
      "$out/tray-not-listening.png"
    echo "wrote $out/tray-not-listening.png"
  fi
  quit
  kill "$holder" 2>/dev/null || true
}
port_taken "" 'Failure!'
port_taken -de 'Fehler!' LC_ALL=de_DE.UTF-8 LANG=de_DE.UTF-8

QT_QPA_PLATFORM=offscreen "$bin/bw_tray_sheet" "$out/tray-states.png"
echo "wrote $out/tray-states.png"
