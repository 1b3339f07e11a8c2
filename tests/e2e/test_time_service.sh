#!/usr/bin/env bash
# Where the system's time service keeps the clock (timedated's NTP on), a
# walk against a server 5 s ahead changes nothing and says why; with NTP
# turned off the program takes the clock over within a minute; turned on
# again, it steps back. Without timedated, a kernel that reports itself kept
# synchronised by someone else counts the same. timedated is a stand-in on a
# private system bus; the clock is the clock stand-in.
source "$(dirname "$0")/lib.sh" "$@"

bw_private_system_bus
HISTORY=$HOME/.local/state/bellwarden/history.log
CONTROL=$BW_TMP/ntp TD_LOG=$BW_TMP/timedated.log CLOCK=$BW_TMP/prog.clock
echo on >"$CONTROL"
bw_spawn timedated /usr/bin/python3 "$(dirname "$0")/timedated_standin.py" "$CONTROL" "$TD_LOG"
TD_PID=$BW_PID
bw_wait 10 bw_file_has "$TD_LOG" '^ready' || bw_fatal "the timedated stand-in did not start"

bw_spawn server "$BW_TOOL" serve 127.0.0.2 13 now+5
bw_wait_port 13 || bw_fatal "the fake server did not start"
SERVER_PID=$BW_PID

lines() { [ -f "$HISTORY" ] && wc -l <"$HISTORY" || echo 0; }
lines_reach() { [ "$(lines)" -ge "$1" ]; }
line() { sed -n "$1p" "$HISTORY" | cut -f4; }
steps() { grep -c '^set' "$CLOCK" 2>/dev/null || true; }
steps_are() { [ "$(steps)" -eq "$1" ]; }

# Ticks every minute.
bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=1 NumberOfServers=1 Server0=127.0.0.2
: >"$CLOCK"
bw_start prog LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$CLOCK"

# 1. NTP on: the start-up walk measures and changes nothing.
bw_wait 20 lines_reach 1 || bw_fatal "the start-up walk did not end within 20 s"
bw_check "NTP on: timedated was asked" bw_file_has "$TD_LOG" '^Get NTP'
bw_check "NTP on: the clock is not touched" test ! -s "$CLOCK"
bw_check "NTP on: the history says who keeps the clock and how far it stands off ($(line 1))" \
    bw_matches "$(line 1)" "^left alone: kept by the system's time service; the server is [4-6] s ahead$"
step1=$(sed -n 1p "$HISTORY" | cut -f3)
bw_check "NTP on: the history's step column is the offset measured ($step1)" \
    awk -v s="${step1% s}" 'BEGIN { exit !(s > 4 && s < 6) }'
bw_check "NTP on: nothing recorded as a synchronisation" test -z "$(bw_ini_get LastServer)"
bw_wait 5 bw_file_has "$BW_TMP/prog.err" "keeps this computer's clock" ||
    bw_fail "NTP on: the user is not told that the system's time service keeps the clock"
bw_check "NTP on: told with the offset measured" bw_file_has "$BW_TMP/prog.err" '127.0.0.2 is [4-6] s ahead'
status=$("$BW_EXE" --status 2>&1)
bw_check "NTP on: --status says who keeps the clock ($(echo "$status" | sed -n 2p))" \
    bw_matches "$status" "Kept by the system's time service; at [0-9:]+ 127.0.0.2 is [4-6] s ahead"

# 2. NTP turned off (as the desktop's switch does): taken over within a minute.
echo off >"$CONTROL"
turned=$SECONDS
bw_wait 5 bw_file_has "$TD_LOG" '^now off' || bw_fail "the stand-in did not turn NTP off"
bw_check "NTP off: the clock is set within a minute" bw_wait 60 steps_are 1
bw_log "NTP off: set $((SECONDS - turned)) s after the switch"
bw_wait 5 lines_reach 2
bw_check "NTP off: the history says it was set ($(line 2))" \
    bw_matches "$(line 2)" '^set: the clock was behind and has been moved forward$'
offset=$(awk '/^set/ { o = $3 } END { print o }' "$CLOCK")
bw_check "NTP off: the clock is 5 s ahead of the real time now ($offset s)" \
    awk -v o="$offset" 'BEGIN { exit !(o > 4 && o < 6) }'

# 3. NTP on again, and the server 5 s ahead of the corrected clock: the next
#    tick's walk changes nothing. The tick a minute after start-up comes
#    within a minute of the take-over's walk and is skipped: the one after
#    it walks.
kill "$SERVER_PID"
wait "$SERVER_PID" 2>/dev/null
bw_wait 5 bw_port_free 13
bw_spawn server2 "$BW_TOOL" serve 127.0.0.2 13 now+10
bw_wait_port 13 || bw_fatal "the second fake server did not start"
echo on >"$CONTROL"
bw_wait 5 bw_file_has "$TD_LOG" '^now on' || bw_fail "the stand-in did not turn NTP on"
bw_wait 130 lines_reach 3 || bw_fail "no walk after NTP came back on within 130 s"
bw_check "NTP on again: the clock is left alone" steps_are 1
bw_check "NTP on again: the history says so ($(line 3))" \
    bw_matches "$(line 3)" "^left alone: kept by the system's time service; the server is [4-6] s ahead$"
bw_check "the program is still running" bw_alive "$BW_PID_prog"
bw_stop "$BW_PID_prog"

# 4. No timedated; the kernel says someone keeps it synchronised to 40 ms.
kill "$TD_PID"
wait "$TD_PID" 2>/dev/null
: >"$CLOCK"
before=$(lines)
bw_start kernel LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$CLOCK" "BW_CLOCKSHIM_KERNEL=synced 40000"
bw_wait 20 lines_reach $((before + 1)) || bw_fail "no walk without timedated within 20 s"
bw_check "kernel kept: the clock is left alone" test ! -s "$CLOCK"
bw_check "kernel kept: the history says so ($(line $((before + 1))))" \
    bw_matches "$(line $((before + 1)))" '^left alone: kept by another synchroniser \(the kernel reports the clock synchronised\); the server is (9|10|11) s ahead$'
bw_stop "$BW_PID_kernel"

bw_log "history:"
cat "$HISTORY"
bw_finish
