#!/usr/bin/env bash
# Two copies in one namespace: one serves, the other synchronises from
# 127.0.0.1 and reads the server's reply in the program's own form.
source "$(dirname "$0")/lib.sh" "$@"

# 1. With the clock stand-in: a whole synchronisation, once for each row.
#    The server's clock is pinned (row: name|instant|expected LastContact):
#    a text the client's fixed positions read (three-letter names, two-digit
#    day and hour), and one only the program's own form gives (Thur, one-digit
#    day and hour). The instants are the next days after today that give
#    these texts; the client's clock starts in 1971, a dead battery, so the
#    start-up walk takes a step of any size.
# next_day TEST: the first day after today (as YYYY-MM-DD) for which
# TEST "weekday day month" succeeds.
next_day() {
    local i day
    for ((i = 1; i < 800; ++i)); do
        day=$(date -u -d "@$(($(date +%s) + i * 86400))" '+%a %-d %b %F')
        if "$1" $day; then echo "${day##* }"; return; fi
    done
}
thursday_early() { [ "$1" = Thu ] && [ "$2" -le 9 ]; }
fixed_positions() { [ "$1" != Thu ] && [ "$2" -ge 10 ] && [[ $3 != Jun && $3 != Jul && $3 != Sep ]]; }
rows=(
    "own-form-only|$(next_day thursday_early)T09:05:07|0?9:(0[5-9]):[0-5][0-9]"
    "fixed-positions|$(next_day fixed_positions)T18:49:24|18:(49|5[0-9]):[0-5][0-9]"
)
CLIENT_START=$((365 * 86400))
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
    bw_start "client-$name" XDG_CONFIG_HOME="$dir/client" XDG_RUNTIME_DIR="$dir/client/run" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$shimlog" BW_CLOCKSHIM_START="$CLIENT_START"
    client=$BW_PID
    if bw_wait 20 bw_ini_is LastServer 127.0.0.1 "$client_ini"; then
        bw_pass "$name: LastServer names the server the walk used"
        # The clock was asked for the server's time: the pinned instant plus
        # the seconds since that copy started.
        requested=$(awk 'END { print int($2) }' "$shimlog")
        offset=$(awk 'END { print $3 }' "$shimlog")
        bw_check "$name: the clock was set to the server's time in one step (asked for $requested, server near $pinned)" \
            test $((requested - pinned)) -ge 0 -a $((requested - pinned)) -le 20 -a "$(wc -l <"$shimlog")" -eq 1
        # LastDelta is the clock before less the time set, in days: the
        # client's clock (1971 and the seconds since its start) less the
        # server's time.
        delta=$(bw_ini_get LastDelta "$client_ini")
        bw_check "$name: LastDelta ($delta days) is the step taken ($offset s from the real time)" \
            awk -v d="$delta" -v r="$requested" -v s="$CLIENT_START" \
            'BEGIN { x = d * 86400 + (r - s); exit !(x >= -20 && x <= 1) }'
        contact=$(bw_ini_get LastContact "$client_ini")
        bw_check "$name: LastContact is the new time of day ($contact)" bw_matches "$contact" "$contact_re"
        # A clock before the release date with one server in the list: the
        # time is taken, and the user is told from where and to what.
        bw_check "$name: the one message names the server and the new time" \
            test "$(bw_messages "$BW_TMP/client-$name.err" | grep -c .)" -eq 1 -a \
            -n "$(bw_messages "$BW_TMP/client-$name.err" | grep "set from 127.0.0.1 alone, to ")"
        bw_check "$name: no failure told on a good synchronisation" \
            bw_no_message "$BW_TMP/client-$name.err" "failure\|error\|unable\|cannot"
    else
        bw_fail "$name: the client recorded no synchronisation within 20 s"
    fi
    bw_stop "$client"
    bw_stop "$server"
    bw_wait 10 bw_port_free 13
done

# 2. With the stand-in handing the change on, the kernel refuses it (no right
#    to set the time here, and no clock service to ask): the user is told once, and
#    nothing is recorded. The serving copy is a minute ahead of the real time.
mkdir -p -m 700 "$BW_TMP/ahead/run"
BW_INI_FILE=$BW_TMP/ahead/bellwarden.ini bw_write_ini ActAsServer=1 ActAsClient=0
bw_start server-ahead XDG_CONFIG_HOME="$BW_TMP/ahead" XDG_RUNTIME_DIR="$BW_TMP/ahead/run" \
    LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_START=$(($(date +%s) + 60))
bw_wait_port 13 15 || bw_fail "the serving copy a minute ahead does not listen"
mkdir -p "$BW_TMP/refused"
refused_ini=$BW_TMP/refused/bellwarden.ini
BW_INI_FILE=$refused_ini bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 \
    NumberOfServers=1 Server0=127.0.0.1 Server1=
cp "$refused_ini" "$BW_TMP/refused.before"
mkdir -p -m 700 "$BW_TMP/refused/run"
bw_start refused XDG_CONFIG_HOME="$BW_TMP/refused" XDG_RUNTIME_DIR="$BW_TMP/refused/run" BW_CLOCKSHIM_PASS=1
if bw_wait 20 bash -c "grep -qi clock '$BW_TMP/refused.err'"; then
    sleep 1 # a second message would come right after the first
    bw_log "stderr: $(cat "$BW_TMP/refused.err")"
    bw_check "the refusal is reported once" test "$(bw_messages "$BW_TMP/refused.err" | grep -ci 'clock')" -eq 1
    bw_check "it says the clock service is missing, in plain words" \
        grep -Eq "cannot set this computer's clock: its clock service is not installed|the clock service is not available" "$BW_TMP/refused.err"
else
    bw_fail "no message about the clock within 20 s"
fi
bw_check "nothing recorded after a refused change" test -z "$(bw_ini_get LastServer "$refused_ini")$(bw_ini_get LastDelta "$refused_ini")"
bw_check "the refused copy keeps running" bw_alive "$BW_PID_refused"
bw_stop "$BW_PID_refused"

bw_check "the serving copy is still up" bw_alive "$BW_PID_server_ahead"
bw_finish
