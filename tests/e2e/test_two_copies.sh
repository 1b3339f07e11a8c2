#!/usr/bin/env bash
# Two copies in one namespace: one serves, the other synchronises from
# 127.0.0.1 and reads the server's reply in the program's own form.
source "$(dirname "$0")/lib.sh" "$@"

# 1. With the clock stand-in: a whole synchronisation, once for each row.
#    The server's clock is pinned (row: name|instant|expected LastContact):
#    a text the client's fixed positions read (three-letter names, two-digit
#    day and hour), and one only the program's own form gives (Thur, Sept,
#    one-digit day and hour).
rows=(
    "own-form-only|1999-09-09T09:05:07|0?9:(0[5-9]):[0-5][0-9]"
    "fixed-positions|2026-01-12T18:49:24|18:(49|5[0-9]):[0-5][0-9]"
)
for row in "${rows[@]}"; do
    IFS='|' read -r name instant contact_re <<<"$row"
    pinned=$(date -u -d "$instant" +%s)
    dir=$BW_TMP/$name
    mkdir -p "$dir/server" "$dir/client"
    BW_INI_FILE=$dir/server/bellwarden.ini bw_write_ini ActAsServer=1 ActAsClient=0
    # Two copies of one program run side by side only as two users' (each
    # with its own runtime folder); one user's second start would hand over.
    mkdir -p -m 700 "$dir/server/run" "$dir/client/run"
    bw_start "server-$name" XDG_CONFIG_HOME="$dir/server" XDG_RUNTIME_DIR="$dir/server/run" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_START="$pinned"
    server=$BW_PID
    bw_wait_port 13 15 || { bw_fail "$name: the serving copy does not listen"; continue; }
    client_ini=$dir/client/bellwarden.ini
    BW_INI_FILE=$client_ini bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 \
        NumberOfServers=1 Server0=127.0.0.1 Server1=
    shimlog=$dir/clock.log
    bw_start "client-$name" XDG_CONFIG_HOME="$dir/client" XDG_RUNTIME_DIR="$dir/client/run" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$shimlog"
    client=$BW_PID
    if bw_wait 20 bw_ini_is LastServer 127.0.0.1 "$client_ini"; then
        bw_pass "$name: LastServer names the server the walk used"
        # The clock was asked for the server's time: the pinned instant plus
        # the seconds since that copy started.
        requested=$(awk 'END { print int($2) }' "$shimlog")
        offset=$(awk 'END { print $3 }' "$shimlog")
        bw_check "$name: the clock was set to the server's time (asked for $requested, server near $pinned)" \
            test $((requested - pinned)) -ge 0 -a $((requested - pinned)) -le 20
        # LastDelta is time of day before minus after, in days: the negated
        # offset, modulo a whole day.
        delta=$(bw_ini_get LastDelta "$client_ini")
        bw_check "$name: LastDelta ($delta days) matches the offset applied ($offset s)" \
            awk -v d="$delta" -v o="$offset" \
            'BEGIN { r = (d * 86400 + o) % 86400; if (r < 0) r += 86400; exit !(r <= 2 || r >= 86398) }'
        contact=$(bw_ini_get LastContact "$client_ini")
        bw_check "$name: LastContact is the new time of day ($contact)" bw_matches "$contact" "$contact_re"
        bw_check "$name: no message on a good synchronisation" bw_no_message "$BW_TMP/client-$name.err"
    else
        bw_fail "$name: the client recorded no synchronisation within 20 s"
    fi
    bw_stop "$client"
    [ "$name" = fixed-positions ] && continue # the last server stays for part 2
    bw_stop "$server"
    bw_wait 10 bw_port_free 13
done

# 2. Without the stand-in the kernel refuses the change (no right to set the
#    time here): the user is told once, and nothing is recorded.
mkdir -p "$BW_TMP/refused"
refused_ini=$BW_TMP/refused/bellwarden.ini
BW_INI_FILE=$refused_ini bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 \
    NumberOfServers=1 Server0=127.0.0.1 Server1=
cp "$refused_ini" "$BW_TMP/refused.before"
mkdir -p -m 700 "$BW_TMP/refused/run"
bw_start refused XDG_CONFIG_HOME="$BW_TMP/refused" XDG_RUNTIME_DIR="$BW_TMP/refused/run"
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

bw_check "the serving copy is still up" bw_alive "$BW_PID_server_fixed_positions"
bw_finish
