#!/usr/bin/env bash
# Daytime over UDP: datagrams on port 13 get the TCP text, over IPv4 and
# IPv6 and from the address they were sent to; a source port below 1024 gets
# nothing; a flood from one source is capped while another source and TCP
# are still answered; UDP taken by another program is said on the start
# line without a box; Start/Stop in the window governs both.
source "$(dirname "$0")/lib.sh" "$@"
UDP=$BW_BIN/udp_tool
[ -x "$UDP" ] || bw_fatal "$UDP is missing"

bw_udp_bound() { [ -n "$(ss -Hlun "sport = :$1" 2>/dev/null)" ]; }
udp_free() { ! bw_udp_bound "$1"; }
# udp_reply_is_tcp_text HOST [SRC]: one datagram's reply is the text a TCP
# connection gets in the same second (asked before and after it).
udp_reply_is_tcp_text() {
    local host=$1 src=${2:-} before reply after
    before=$(bw_daytime 127.0.0.1 13 5000)
    reply=$("$UDP" ask "$host" 13 2000 $src) || { echo "  no single reply from $host (rc=$?)"; return 1; }
    after=$(bw_daytime 127.0.0.1 13 5000)
    echo "  $host: '$reply' (TCP '$before' / '$after')"
    bw_is_daytime "$reply" && { [ "$reply" = "$before" ] || [ "$reply" = "$after" ]; }
}

# ---- 1. Headless: the replies, the loops and the limits.
bw_write_ini ActAsServer=1 ActAsClient=0
bw_start headless
bw_wait_port 13 15 || bw_fatal "nothing listens on TCP port 13"
bw_check "UDP port 13 is bound" bw_wait 5 bw_udp_bound 13
bw_check "an IPv4 datagram gets the TCP text, once" udp_reply_is_tcp_text 127.0.0.1
bw_check "an IPv6 datagram gets the TCP text, once" udp_reply_is_tcp_text ::1
# A second address on the host: the reply must leave from the address asked,
# or a client on a connected socket never sees it.
ip addr add 192.0.2.13/32 dev lo
ip -6 addr add fd00:bd::13/128 dev lo nodad
bw_check "a datagram to a second IPv4 address is answered from it" udp_reply_is_tcp_text 192.0.2.13 127.0.0.1
bw_check "a datagram to a second IPv6 address is answered from it" udp_reply_is_tcp_text fd00:bd::13 ::1
"$UDP" ask 127.0.0.1 13 1500 127.0.0.4 19 >"$BW_TMP/port19.out"; rc=$?
bw_check "a datagram from port 19 gets nothing (rc=$rc)" test "$rc" -eq 3 -a ! -s "$BW_TMP/port19.out"

# 2000 a second from 127.0.0.2 for 3 s: 10 at once, then 10 a second.
bw_spawn flood "$UDP" flood 127.0.0.1 13 127.0.0.2 2000 3
flood=$BW_PID
sleep 1
bw_check "during the flood another source is answered" udp_reply_is_tcp_text 127.0.0.1 127.0.0.3
bw_check "during the flood TCP still answers" bw_is_daytime "$(bw_daytime 127.0.0.1 13 5000)"
wait "$flood"
read -r sent replies < <(sed -n 's/^sent=\([0-9]*\) replies=\([0-9]*\)$/\1 \2/p' "$BW_TMP/flood.out")
bw_log "flood: sent ${sent:-?}, answered ${replies:-?}"
bw_check "the flood was sent (${sent:-0} datagrams)" test "${sent:-0}" -ge 3000
bw_check "the flood is capped near 10 + 10 a second (${replies:-0} replies)" \
    test "${replies:-0}" -ge 10 -a "${replies:-0}" -le 45
answered_from() { "$UDP" ask 127.0.0.1 13 1000 "$1" >/dev/null; }
bw_check "the flooding source is answered again after a pause" bw_wait 5 answered_from 127.0.0.2
bw_check "the program is still running" bw_alive "$BW_PID_headless"
bw_stop "$BW_PID_headless"
bw_check "with the program gone UDP port 13 is free" bw_wait 5 udp_free 13

# ---- 2. UDP held by another program, TCP free: served over TCP, and said.
bw_spawn holder "$UDP" hold 13 60
holder=$BW_PID
bw_wait 5 bw_udp_bound 13 || bw_fatal "the holder did not bind UDP 13"
bw_start held
bw_wait_port 13 15 || bw_fail "TCP is not served while UDP is held"
bw_check "the start line says UDP is not served, and why" \
    bw_wait_text "$BW_TMP/held.err" "no display; serving port 13; client off; UDP port 13 not served (in use by another program)"
bw_check "no failure box for UDP" bw_no_message "$BW_TMP/held.err"
bw_check "TCP answers" bw_is_daytime "$(bw_daytime 127.0.0.1 13 5000)"
bw_stop "$BW_PID_held"

# ---- 3. Start/Stop in the window governs both (X server and tray).
if ! command -v Xvfb >/dev/null || ! command -v trayer >/dev/null || ! command -v xdotool >/dev/null; then
    bw_log "Xvfb, trayer or xdotool missing: Start/Stop not tried"
    bw_finish
fi
kill "$holder" 2>/dev/null
bw_wait 5 udp_free 13 || bw_fatal "the holder did not let UDP 13 go"
bw_start_x -dpi 96
bw_spawn trayer trayer --edge top --align right --widthtype request --height 24 --SetDockType true
bw_wait 10 xdotool search --name '^panel$' >/dev/null || bw_fatal "trayer did not start"
visible() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
has_window() { [ -n "$(visible "$1")" ]; }
udp_silent() { "$UDP" ask 127.0.0.1 13 1000 >/dev/null; [ $? -eq 3 ]; }
tcp_refused() { ! bw_daytime 127.0.0.1 13 1000 >/dev/null 2>&1; }
# click WINDOW X Y in design pixels of the main window (4920 twips wide).
click() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove --window "$1" $(($2 * WIDTH / 328)) $(($3 * WIDTH / 328)) click 1
}

bw_start gui
bw_wait_port 13 15 || bw_fatal "the windowed program does not listen"
bw_wait 5 bw_udp_bound 13 || bw_fail "the windowed program does not bind UDP 13"
"$BW_EXE" >/dev/null 2>&1 # a second start shows the running copy's window
bw_wait 5 has_window '^Bellwarden \(Listening\)$' || bw_fatal "the window did not show"
main=$(visible '^Bellwarden \(Listening\)$')
click "$main" 208 108 # Stop
bw_check "Stop: the window says ' (Not Listening)'" bw_wait 5 has_window '^Bellwarden \(Not Listening\)$'
bw_check "Stop: TCP is refused" bw_wait 5 tcp_refused
bw_check "Stop: a datagram gets nothing" udp_silent
bw_check "Stop: UDP port 13 is closed" bw_wait 5 udp_free 13
main=$(visible '^Bellwarden \(Not Listening\)$')
click "$main" 208 108 # Start
bw_check "Start: the window says ' (Listening)'" bw_wait 5 has_window '^Bellwarden \(Listening\)$'
bw_check "Start: datagrams are answered again" udp_reply_is_tcp_text 127.0.0.1
bw_stop "$BW_PID_gui"

bw_finish
