#!/usr/bin/env bash
# Walks that meet many dead servers or one that accepts and never answers:
# the schedule never cuts a walk short, and a server that gives no reply is
# passed over in the same walk.
#  1. Thirteen servers that swallow every packet, then a good one, with a
#     one-minute interval: the walk outlasts a tick and still reaches the
#     good server, which is recorded.
#  2. A server that accepts and says nothing, then a good one: the first walk
#     records the good one.
source "$(dirname "$0")/lib.sh" "$@"

HISTORY=$HOME/.local/state/bellwarden/history.log

# The good server behind a private link. Frames for the dead addresses go to
# link-layer addresses nobody has, so their connects hang until the walk
# gives up on them.
GOOD=10.99.0.9
REPLY="$(LC_ALL=C date -u -d "@$(( $(date +%s) + 30 ))" '+%a %b %d %H:%M:%S %Y')"$'\r\n'
bw_far_server "$GOOD" "$REPLY" "$BW_TMP/good.log"
DEAD=()
for i in $(seq 20 32); do
    DEAD+=("10.99.0.$i")
    ip neigh add "10.99.0.$i" lladdr "02:00:00:00:00:$i" nud permanent dev v0 ||
        bw_fatal "cannot add the neighbour entry for 10.99.0.$i"
done
asked() { wc -l <"$BW_TMP/good.log"; }

# 1. Thirteen dead servers ahead of the good one, a tick every minute.
servers=()
for i in "${!DEAD[@]}"; do servers+=("Server$i=${DEAD[i]}"); done
bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=1 NumberOfServers=14 "${servers[@]}" Server13="$GOOD"
started=$SECONDS
bw_start long LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/long-clock.log"
LONG=$BW_PID
bw_wait 120 bw_ini_is LastServer "$GOOD"
took=$((SECONDS - started))
bw_check "13 dead servers, then a good one: the good one is recorded (after $took s)" bw_ini_is LastServer "$GOOD"
bw_check "the walk outlasted a tick ($took s, at least 13 times 5 s)" test "$took" -ge 64
bw_check "the good server was asked once" test "$(asked)" = 1
bw_check "the clock was asked once" test "$(grep -c '^set' "$BW_TMP/long-clock.log" 2>/dev/null)" = 1
bw_wait 5 bw_file_has "$HISTORY" "$GOOD"
bw_check "the history says what the dead servers did" \
    grep -q "passed over ${DEAD[0]} (silent), .* and 8 more" "$HISTORY"
bw_stop "$LONG"

# 2. A server that accepts and never answers, then the good one.
bw_spawn mute "$BW_TOOL" serve 127.0.0.2 13 --silent
bw_wait_port 13 || bw_fatal "the silent server did not start"
rm -f "$HISTORY"
bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 NumberOfServers=2 Server0=127.0.0.2 Server1="$GOOD"
before=$(asked)
started=$SECONDS
bw_start mute-first LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/mute-clock.log"
MUTE=$BW_PID
bw_wait 30 bw_ini_is LastServer "$GOOD"
took=$((SECONDS - started))
bw_check "a silent server, then a good one: the first walk records the good one (after $took s)" \
    bw_ini_is LastServer "$GOOD"
bw_check "the good server was asked once more" test "$(asked)" = $((before + 1))
bw_wait 5 bw_file_has "$HISTORY" "$GOOD"
bw_check "the history names the silent server" \
    grep -q "passed over 127.0.0.2 (accepted, then said nothing)" "$HISTORY"
bw_check "one walk, one line" test "$(wc -l <"$HISTORY")" = 1
bw_stop "$MUTE"
bw_finish
