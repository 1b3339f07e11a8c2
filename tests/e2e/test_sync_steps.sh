#!/usr/bin/env bash
# What a synchronisation does to the clock, with the clock stand-in: a right
# clock is left alone, a dead battery's clock is mended in one step, a server
# hours off is not followed on a walk nobody asked for (and the user is told),
# a server reachable only over IPv6 is used, and every walk lands in the
# history file. The fake servers answer the real time, so the tests hold on
# any day after the release date.
source "$(dirname "$0")/lib.sh" "$@"

HISTORY=$HOME/.local/state/bellwarden/history.log

# run NAME SERVER [VAR=value ...]: one copy with the client on and one server,
# its first walk left to finish; the clock requests go to $BW_TMP/NAME.clock,
# what the kernel was told of the clock's error to $BW_TMP/NAME.kernel.
run() {
    local name=$1 server=$2; shift 2
    bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 NumberOfServers=1 "Server0=$server" Server1=
    : >"$BW_TMP/$name.clock"
    : >"$BW_TMP/$name.kernel"
    local lines=0
    [ -f "$HISTORY" ] && lines=$(wc -l <"$HISTORY")
    bw_start "$name" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/$name.clock" \
        BW_CLOCKSHIM_KERNEL_LOG="$BW_TMP/$name.kernel" "$@"
    # The walk is over once its line is in the history.
    history_grew() { [ -f "$HISTORY" ] && [ "$(wc -l <"$HISTORY")" -gt "$lines" ]; }
    # A walk that refines its reading may take up to 45 s.
    bw_wait 50 history_grew || bw_fail "$name: no walk came to an end within 50 s"
    sleep 0.5 # a notice comes with the walk's end
    bw_stop "$BW_PID"
}
requests() { wc -l <"$BW_TMP/$1.clock"; }

# 1. A right clock: the server's text names the second the clock is in.
bw_spawn now-server "$BW_TOOL" serve 127.0.0.2 13 now
bw_wait_port 13 5 || bw_fatal "the fake server does not listen"
run right 127.0.0.2
bw_check "right clock: not stepped" test "$(requests right)" -eq 0
bw_check "right clock: recorded with LastDelta 0 ($(bw_ini_get LastDelta))" \
    awk -v d="$(bw_ini_get LastDelta)" 'BEGIN { exit !(d == 0) }'
bw_check "right clock: LastServer is the server" bw_ini_is LastServer 127.0.0.2
bw_check "right clock: no message" bw_no_message "$BW_TMP/right.err"

# 2. A dead battery: the clock starts in 1971, far before the release date.
#    One step mends it, to within a second of the real time.
run battery 127.0.0.2 BW_CLOCKSHIM_START=$((365 * 86400))
bw_check "dead battery: exactly one step" test "$(requests battery)" -eq 1
offset=$(awk 'END { print $3 }' "$BW_TMP/battery.clock")
bw_log "dead battery: clock minus real time after the step: $offset s"
bw_check "dead battery: the clock is within a second of the real time ($offset s)" \
    awk -v o="$offset" 'BEGIN { exit !(o > -1 && o < 1) }'
delta=$(bw_ini_get LastDelta)
bw_check "dead battery: LastDelta is the step back from 2026 to 1971, negative ($delta days)" \
    awk -v d="$delta" -v s=$((365 * 86400)) -v now="$(date +%s)" \
    'BEGIN { x = -d * 86400 - (now - s); exit !(x > -30 && x < 30) }'

# 3. A clock 40 s behind a server that is right: one step forward, measured
#    against the real time.
run behind 127.0.0.2 BW_CLOCKSHIM_START=$(($(date +%s) - 40))
bw_check "40 s behind: exactly one step" test "$(requests behind)" -eq 1
offset=$(awk 'END { print $3 }' "$BW_TMP/behind.clock")
bw_log "40 s behind: clock minus real time after the step: $offset s"
bw_check "40 s behind: within a second of the real time after the step ($offset s)" \
    awk -v o="$offset" 'BEGIN { exit !(o > -1 && o < 1) }'
# A reading in whole seconds measures no bound the kernel could be told.
bw_check "40 s behind: the kernel is told nothing ($(cat "$BW_TMP/behind.kernel"))" test ! -s "$BW_TMP/behind.kernel"
bw_check "40 s behind: LastDelta is about -40 s ($(bw_ini_get LastDelta) days)" \
    awk -v d="$(bw_ini_get LastDelta)" 'BEGIN { s = d * 86400; exit !(s < -38 && s > -42) }'

# 4. A server 3 h ahead on the start-up walk: not taken, nothing recorded
#    over the last synchronisation, and the user is told on standard error.
bw_spawn ahead-server "$BW_TOOL" serve 127.0.0.3 13 now+10800
bw_wait 5 bw_listening 13
run ahead 127.0.0.3
bw_check "3 h ahead: the clock is not touched" test "$(requests ahead)" -eq 0
bw_check "3 h ahead: nothing recorded" test -z "$(bw_ini_get LastServer)$(bw_ini_get LastDelta)"
bw_check "3 h ahead: the user is told, naming the server and the size" \
    grep -q '127.0.0.3 is 3 h ahead' "$BW_TMP/ahead.err"
bw_check "3 h ahead: told once" test "$(grep -c '3 h ahead' "$BW_TMP/ahead.err")" -eq 1

# 5. A server on IPv6 alone.
if ip -6 addr show dev lo | grep -q '::1'; then
    bw_spawn v6-server "$BW_TOOL" serve ::1 13 now+60
    v6_up() { [ -n "$(ss -Hltn 'src [::1]:13' 2>/dev/null)" ]; }
    bw_wait 5 v6_up || bw_fail "the IPv6 server does not listen"
    run v6 ::1
    bw_check "IPv6 only: one step" test "$(requests v6)" -eq 1
    bw_check "IPv6 only: LastServer is the entry as listed" bw_ini_is LastServer ::1
else
    bw_log "no IPv6 loopback here: the IPv6 case is left out"
fi

# 6. No server answers: the walk is in the history, and the user is told.
run silent 127.0.0.9
bw_check "no answer: the user is told which servers were tried" \
    grep -q 'No server answered (tried 127.0.0.9 (refused))' "$BW_TMP/silent.err"

# 7. The history: one line per walk above, in order, readable.
bw_log "history:"
cat "$HISTORY"
outcomes=$(cut -f4 "$HISTORY" | cut -d: -f1 | tr '\n' ' ')
want="right set set not taken "
ip -6 addr show dev lo | grep -q '::1' && want+="set "
want+="no server answered; tried 127.0.0.9 (refused) "
bw_check "history: one line per walk, in order ($outcomes)" test "$outcomes" = "$want"
bw_check "history: each line is time, server, step, outcome" \
    awk -F'\t' 'NF != 4 || $1 !~ /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T/ { bad = 1 } END { exit bad }' "$HISTORY"
bw_check "history: the step of the dead battery in seconds, forward positive" \
    awk -F'\t' 'NR == 2 { exit !($3 ~ /^\+[0-9]+\.[0-9][0-9][0-9] s$/) }' "$HISTORY"

# 8. A server 0.37 s ahead: one walk refines the reading and slews the clock
#    to within 10 ms of the server's, without stepping it.
bw_spawn near-server "$BW_TOOL" serve 127.0.0.4 13 now+0.370 "$BW_TMP/near.served"
bw_wait 5 bw_listening 13
run near 127.0.0.4
bw_log "0.37 s ahead: $(cat "$BW_TMP/near.clock")"
bw_check "0.37 s ahead: one slew, no step" test "$(cat "$BW_TMP/near.clock" | cut -d' ' -f1)" = slew
residual=$(awk 'END { printf "%.6f", $3 - 0.370 }' "$BW_TMP/near.clock")
bw_check "0.37 s ahead: the clock ends within 10 ms of the server ($residual s)" \
    awk -v r="$residual" 'BEGIN { exit !(r > -0.010 && r < 0.010) }'
bw_check "0.37 s ahead: at most 10 connections ($(wc -l <"$BW_TMP/near.served"))" \
    test "$(wc -l <"$BW_TMP/near.served")" -le 10
bw_check "0.37 s ahead: the history says how sure and that it slewed" \
    sh -c "tail -n 1 '$HISTORY' | grep -q '(moved forward [0-9]* ms ±[0-9]* ms (slewed))'"
# The kernel learns the bound the history shows, with "unsynchronised" off:
# esterror is the "±", maxerror that plus the slew still to go.
bw_log "0.37 s ahead, the kernel: $(cat "$BW_TMP/near.kernel")"
told_once_synchronised() {
    local kind status rest
    [ "$(wc -l <"$1")" -eq 1 ] && read -r kind status rest <"$1" &&
        [ "$kind" = told ] && [ $((status & 0x40)) -eq 0 ] # STA_UNSYNC
}
bw_check "0.37 s ahead: the kernel is told once, synchronised" told_once_synchronised "$BW_TMP/near.kernel"
shown=$(tail -n 1 "$HISTORY" | sed -n 's/.*ms ±\([0-9]*\) ms (slewed).*/\1/p')
bw_check "0.37 s ahead: esterror is the ± shown (±$shown ms), maxerror adds the slew" \
    awk -v shown="$shown" -v slew="$(awk 'END { print $2 }' "$BW_TMP/near.clock")" \
    '{ est = $4; max = $3 } END { s = slew < 0 ? -slew : slew;
       exit !(shown != "" && int((est + 500) / 1000) == shown && max - est > s * 1e6 - 2 && max - est < s * 1e6 + 2) }' \
    "$BW_TMP/near.kernel"
bw_check "0.37 s ahead: the history says what the kernel was told" \
    sh -c "tail -n 1 '$HISTORY' | grep -q '; the kernel was told: synchronised, maxerror [0-9.]* ms, esterror [0-9.]* ms'"
bw_check "0.37 s ahead: LastDelta is the slew, as a step back in days ($(bw_ini_get LastDelta))" \
    awk -v d="$(bw_ini_get LastDelta)" 'BEGIN { s = -d * 86400; exit !(s > 0.35 && s < 0.39) }'

bw_finish
