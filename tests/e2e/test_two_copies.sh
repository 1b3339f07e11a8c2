#!/usr/bin/env bash
# Two copies in one namespace: one serves, the other synchronises from
# 127.0.0.1 and reads the server's reply in the program's own form.
source "$(dirname "$0")/lib.sh" "$@"

# The server's clock is pinned to an instant whose text the client's fixed
# positions read right (three-letter names, two-digit day and hour).
pinned=$(date -u -d '2026-01-12T18:49:24' +%s) # Mon Jan 12 18:49:24 2026
mkdir -p "$BW_TMP/server" "$BW_TMP/client" "$BW_TMP/refused"
BW_INI_FILE=$BW_TMP/server/bellwarden.ini bw_write_ini ActAsServer=1 ActAsClient=0
bw_start server XDG_CONFIG_HOME="$BW_TMP/server" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_START="$pinned"
bw_wait_port 13 15 || bw_fatal "the serving copy does not listen on port 13"

# 1. With the clock stand-in: a whole synchronisation.
client_ini=$BW_TMP/client/bellwarden.ini
BW_INI_FILE=$client_ini bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 \
    NumberOfServers=1 Server0=127.0.0.1 Server1=
shimlog=$BW_TMP/client-clock.log
bw_start client XDG_CONFIG_HOME="$BW_TMP/client" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$shimlog"
if bw_wait 20 bw_ini_is LastServer 127.0.0.1 "$client_ini"; then
    bw_check "LastServer names the server the walk used" test "$(bw_ini_get LastServer "$client_ini")" = 127.0.0.1
    # The clock was asked for the server's time: the pinned instant plus the
    # seconds since that copy started.
    requested=$(awk 'END { print int($2) }' "$shimlog")
    offset=$(awk 'END { print $3 }' "$shimlog")
    bw_check "the clock was set to the server's time (asked for $requested, server near $pinned)" \
        test $((requested - pinned)) -ge 0 -a $((requested - pinned)) -le 20
    # LastDelta is time of day before minus after, in days: the negated
    # offset, modulo a whole day.
    delta=$(bw_ini_get LastDelta "$client_ini")
    bw_check "LastDelta ($delta days) matches the offset applied ($offset s)" awk -v d="$delta" -v o="$offset" \
        'BEGIN { r = (d * 86400 + o) % 86400; if (r < 0) r += 86400; exit !(r <= 2 || r >= 86398) }'
    contact=$(bw_ini_get LastContact "$client_ini")
    bw_check "LastContact is the new time of day ($contact)" bw_matches "$contact" '18:(49|5[0-9]):[0-5][0-9]'
    bw_check "no message on a good synchronisation" bw_no_message "$BW_TMP/client.err"
else
    bw_fail "the client recorded no synchronisation within 20 s"
fi
bw_stop "$BW_PID_client"

# 2. Without the stand-in the kernel refuses the change (no right to set the
#    time here): the user is told once, and nothing is recorded.
refused_ini=$BW_TMP/refused/bellwarden.ini
BW_INI_FILE=$refused_ini bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 \
    NumberOfServers=1 Server0=127.0.0.1 Server1=
cp "$refused_ini" "$BW_TMP/refused.before"
bw_start refused XDG_CONFIG_HOME="$BW_TMP/refused"
if bw_wait 20 bash -c "grep -qi clock '$BW_TMP/refused.err'"; then
    sleep 1 # a second message would come right after the first
    bw_log "stderr: $(cat "$BW_TMP/refused.err")"
    bw_check "the refusal is reported once" test "$(bw_messages "$BW_TMP/refused.err" | grep -ci 'clock')" -eq 1
else
    bw_fail "no message about the clock within 20 s"
fi
bw_check "nothing recorded after a refused change" test -z "$(bw_ini_get LastServer "$refused_ini")$(bw_ini_get LastDelta "$refused_ini")"
bw_check "the refused copy keeps running" bw_alive "$BW_PID_refused"
bw_stop "$BW_PID_refused"

bw_check "the serving copy is still up" bw_alive "$BW_PID_server"
bw_finish
