#!/usr/bin/env bash
# How far servers may pull a clock the program sets itself. Inside the test's
# namespaces the program is root of its user namespace, holding CAP_SYS_TIME,
# so it sets the clock directly (the stand-in takes the call): a root run.
#  1. A server that runs 990 s further ahead at every walk: the clock moves
#     990 s in all, and the user is told once that the day's allowance is
#     spent.
#  2. A server alternating +450 s and -450 s: the way back is always taken,
#     and all of it stays within the day's 3000 s of movement.
#  3. A clock before the release date: two servers that agree are taken, two
#     that disagree are not, and the notice gives both. When the second
#     accepts and says nothing, the first is not taken either: the notice
#     offers its time to Update Now. A list of one server is taken at its word.
source "$(dirname "$0")/lib.sh" "$@"

HISTORY=$HOME/.local/state/bellwarden/history.log
lines() { [ -f "$HISTORY" ] && wc -l <"$HISTORY" || echo 0; }
walks_reach() { [ "$(lines)" -ge "$1" ]; }
steps() { grep -c '^set' "$1" 2>/dev/null; }

# serve OFFSET: one server on 127.0.0.2 answering the real time plus OFFSET s.
SERVER=
serve() {
    [ -n "$SERVER" ] && bw_stop "$SERVER"
    bw_spawn server "$BW_TOOL" serve 127.0.0.2 13 "now$1"
    SERVER=$BW_PID
    bw_wait_port 13 5 || bw_fatal "the fake server does not listen"
}

# A walk a minute; the server moves after each walk, as a hostile one would.
# drive NAME OFFSET...: one walk per offset (the real time plus OFFSET s).
drive() {
    local name=$1; shift
    rm -f "$HISTORY"
    bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=1 NumberOfServers=1 Server0=127.0.0.2 Server1=
    : >"$BW_TMP/$name.clock"
    local n=0
    serve "$1"; shift
    bw_start "$name" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/$name.clock"
    local pid=$BW_PID
    while :; do
        n=$((n + 1))
        bw_wait 90 walks_reach "$n" || bw_fail "$name: walk $n did not end within 90 s"
        [ $# -eq 0 ] && break
        serve "$1"; shift
    done
    sleep 0.5 # a notice comes with the walk's end
    bw_stop "$pid"
}

# 1. The ratchet: +990 s against the clock at every walk (the clock moves
#    only on the first).
drive ratchet +990 +1980 +1980
bw_check "ratchet: one step of three" test "$(steps "$BW_TMP/ratchet.clock")" -eq 1
offset=$(awk 'END { print $3 }' "$BW_TMP/ratchet.clock")
bw_check "ratchet: the clock moved at most 1000 s ($offset s)" \
    awk -v o="$offset" 'BEGIN { exit !(o > 985 && o <= 1000) }'
told=$(grep -c "as much today" "$BW_TMP/ratchet.err")
bw_check "ratchet: the user is told once that the allowance is spent ($told)" test "$told" -eq 1
bw_check "ratchet: the refused walks are in the history, with the limit they met" \
    test "$(grep -c 'could not be set: changes made without asking move the clock at most 1000 s' "$HISTORY")" -eq 2

# 2. Alternating: +450, -450, +450 against the clock.
drive swing +450 +0 +450
bw_check "swing: three changes, the way back among them" test "$(steps "$BW_TMP/swing.clock")" -eq 3
total=$(awk '{ d = $3 - prev; prev = $3; s += d < 0 ? -d : d } END { print s }' "$BW_TMP/swing.clock")
bw_check "swing: at most 3000 s of change in all ($total s)" \
    awk -v t="$total" 'BEGIN { exit !(t <= 3000) }'

# 3. A dead battery: the clock starts in 1971; a second server must agree.
[ -n "$SERVER" ] && bw_stop "$SERVER"
SERVER=
bw_spawn a "$BW_TOOL" serve 127.0.0.2 13 now
bw_spawn b "$BW_TOOL" serve 127.0.0.3 13 now+1
bw_spawn c "$BW_TOOL" serve 127.0.0.4 13 now+86400
bw_spawn d "$BW_TOOL" serve 127.0.0.5 13 --silent
bw_wait_port 13 5 || bw_fatal "the fake servers do not listen"
# battery NAME SECOND [ENTRIES]: one walk over 127.0.0.2 and SECOND.
battery() {
    local name=$1 second=$2 entries=${3:-2}
    rm -f "$HISTORY"
    bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 "NumberOfServers=$entries" Server0=127.0.0.2 \
        "Server1=$second"
    : >"$BW_TMP/$name.clock"
    bw_start "$name" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/$name.clock" \
        BW_CLOCKSHIM_START=$((365 * 86400))
    bw_wait 20 walks_reach 1 || bw_fail "$name: no walk came to an end within 20 s"
    sleep 0.5
    bw_stop "$BW_PID"
}
battery agree 127.0.0.3
bw_check "two servers agree: one step" test "$(steps "$BW_TMP/agree.clock")" -eq 1
bw_check "two servers agree: the history names the second" grep -q "confirmed by 127.0.0.3" "$HISTORY"
battery disagree 127.0.0.4
bw_check "two servers disagree: no step" test "$(steps "$BW_TMP/disagree.clock")" -eq 0
bw_check "two servers disagree: the notice names both answers" \
    grep -q "127.0.0.2 gave .* and 127.0.0.4 gave" "$BW_TMP/disagree.err"
battery silent 127.0.0.5
bw_check "the second server is silent: no step" test "$(steps "$BW_TMP/silent.clock")" -eq 0
bw_check "the second server is silent: the history says no second server confirmed the time" \
    grep -q "not taken: the clock reads before the release date and no second server confirmed the time; Update Now takes it; passed over 127.0.0.5 (accepted, then said nothing)" "$HISTORY"
bw_check "the second server is silent: the notice offers the first one's time to Update Now" \
    grep -q "127.0.0.2 gave .*, but no other server in the list answered to confirm it, so the clock was not set. Choose Update Now" "$BW_TMP/silent.err"
battery alone "" 1
bw_check "one server listed: one step" test "$(steps "$BW_TMP/alone.clock")" -eq 1
bw_check "one server listed: the history says it was taken alone" \
    grep -q "has been moved forward; no second server answered" "$HISTORY"
bw_finish
