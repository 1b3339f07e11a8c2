#!/usr/bin/env bash
# When NetworkManager says the network is back (offline, then online) the
# program walks its list at once instead of waiting for the next tick; a
# second return within a minute does not walk again. NetworkManager is a
# stand-in on a private system bus; the server a fake one that logs every
# connection, so each walk shows as one line.
source "$(dirname "$0")/lib.sh" "$@"

bw_private_system_bus

NM_CONTROL=$BW_TMP/nm.state NM_LOG=$BW_TMP/nm.log
echo online >"$NM_CONTROL"
bw_spawn nm /usr/bin/python3 "$(dirname "$0")/nm_standin.py" "$NM_CONTROL" "$NM_LOG"
bw_wait 10 bw_file_has "$NM_LOG" '^ready' || bw_fatal "the NetworkManager stand-in did not start"

# The fake server; the program's own listener stays off so it can have 13.
# A day ahead: no walk nobody asked for takes that, nor refines it, so each
# walk is one connection.
bw_spawn server "$BW_TOOL" serve 127.0.0.2 13 now+86400 "$BW_TMP/walks.log"
bw_wait_port 13 || bw_fatal "the fake server did not start"
walks() { [ -f "$BW_TMP/walks.log" ] && wc -l <"$BW_TMP/walks.log" || echo 0; }
walks_are() { [ "$(walks)" -eq "$1" ]; }

bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 NumberOfServers=1 Server0=127.0.0.2
bw_start prog LD_PRELOAD="$BW_SHIM"
bw_check "the start-up walk reaches the server" bw_wait 15 walks_are 1
bw_check "the program reads NetworkManager's state" bw_wait 10 bw_file_has "$NM_LOG" '^GetAll org.freedesktop.NetworkManager'

echo offline >"$NM_CONTROL"
bw_wait 5 bw_file_has "$NM_LOG" '^now offline' || bw_fail "the stand-in did not go offline"
sleep 1
bw_check "going offline starts no walk" walks_are 1
echo online >"$NM_CONTROL"
bw_wait 5 bw_file_has "$NM_LOG" '^now online' || bw_fail "the stand-in did not come back"
bw_check "coming back online starts one walk within 10 s" bw_wait 10 walks_are 2

# Back and forth again at once: within the minute, no second such walk.
echo offline >"$NM_CONTROL"; sleep 0.5; echo online >"$NM_CONTROL"
sleep 8
bw_check "a second return within the minute walks no more ($(walks) walks)" walks_are 2
bw_check "the program is still running" bw_alive "$BW_PID_prog"
bw_stop "$BW_PID_prog"
bw_finish
