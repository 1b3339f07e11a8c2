#!/usr/bin/env bash
# Load and bad input on the server: thousands of connections at once, with
# clients that flood it, reset the connection or never read, in bounded
# rounds. Every well-behaved client is answered exactly once, and the
# program's memory stays flat once its pool has grown. The one listener
# answers over IPv6 and IPv4. At a descriptor limit of 1024, clients that
# connect and never close cannot take the last descriptors.
source "$(dirname "$0")/lib.sh" "$@"

ROUNDS=${BW_LOAD_ROUNDS:-5}
AT_ONCE=${BW_LOAD_AT_ONCE:-4000}
FLOOD_KB=${BW_LOAD_FLOOD_KB:-4096}
RESETS=${BW_LOAD_RESETS:-300}
NOREAD=${BW_LOAD_NOREAD:-300}
# Growth allowed after the warm-up round (allocator noise, not a leak).
RSS_SLACK_KB=${BW_LOAD_RSS_SLACK_KB:-8192}

# Both ends hold a descriptor per open connection: raise the soft limit (the
# program inherits it) and keep the load inside what the machine allows.
ulimit -n "$(ulimit -Hn)" 2>/dev/null
fds=$(ulimit -n)
need=$(( (AT_ONCE + RESETS + NOREAD) + 200 ))
if [ "$fds" != unlimited ] && [ "$need" -gt "$fds" ]; then
    AT_ONCE=$((fds / 2)) RESETS=$((fds / 10)) NOREAD=$((fds / 10))
    bw_log "descriptor limit $fds: $AT_ONCE clients at once, $RESETS resets, $NOREAD never reading"
fi

bw_write_ini ActAsServer=1 ActAsClient=0
bw_start server
bw_wait_port 13 15 || bw_fatal "not listening on port 13"
pid=$BW_PID

# Warm-up round: the pool grows to what this load needs.
"$BW_TOOL" load 127.0.0.1 13 1 "$AT_ONCE" "$FLOOD_KB" "$RESETS" "$NOREAD" | tee "$BW_TMP/warmup.txt"
bw_check "warm-up round: every well-behaved client answered once" test "${PIPESTATUS[0]}" -eq 0
rss0=$(bw_rss "$pid")

"$BW_TOOL" load 127.0.0.1 13 "$ROUNDS" "$AT_ONCE" "$FLOOD_KB" "$RESETS" "$NOREAD" | tee "$BW_TMP/load.txt"
bw_check "$ROUNDS rounds of $AT_ONCE at once: every well-behaved client answered once" test "${PIPESTATUS[0]}" -eq 0
rss1=$(bw_rss "$pid")
bw_log "VmRSS after warm-up ${rss0} kB, after $ROUNDS more rounds ${rss1} kB"
bw_check "memory flat (${rss0} -> ${rss1} kB, slack ${RSS_SLACK_KB} kB)" test $((rss1 - rss0)) -le "$RSS_SLACK_KB"

bw_check "still running" bw_alive "$pid"
reply=$(bw_daytime 127.0.0.1 13 5000)
bw_check "still answers afterwards ('$reply')" bw_is_daytime "$reply"
# Figures for docs/reliability.md.
tail -n 1 "$BW_TMP/load.txt" | sed "s/^/[$BW_TEST_NAME] figures: /"

# One dual-stack listener: the same port over both families.
fetch() { timeout 5 bash -c "exec 3<>/dev/tcp/$1/13 && cat <&3" 2>/dev/null; }
if [ -e /proc/net/if_inet6 ]; then
    reply=$(fetch ::1)
    bw_check "answers on [::1]:13 ('$reply')" bw_is_daytime "$reply"
fi
reply=$(fetch 127.0.0.1)
bw_check "answers on 127.0.0.1:13 ('$reply')" bw_is_daytime "$reply"
bw_stop "$pid"

# Descriptor pressure: the program may hold 1024 descriptors; 1100 clients
# connect and then neither read nor close.
LIMIT=1024 IDLE=1100
bw_start limited prlimit --nofile=$LIMIT:$LIMIT
bw_wait_port 13 15 || bw_fatal "not listening on port 13 with a limit of $LIMIT descriptors"
pid=$BW_PID
(
    for _ in $(seq "$IDLE"); do exec {fd}<>/dev/tcp/127.0.0.1/13 || exit 1; done
    touch "$BW_TMP/held"
    sleep 60
) &
holder=$!
BW_PIDS+=("$holder")
bw_wait_file "$BW_TMP/held" 60 || bw_fail "the $IDLE idle clients could not connect"
reply=$(bw_daytime 127.0.0.1 13 5000)
bw_check "a well-behaved client is answered while $IDLE idle ones hold connections ('$reply')" \
    bw_is_daytime "$reply"
most=0
for _ in $(seq 20); do
    n=$(ls "/proc/$pid/fd" | wc -l)
    [ "$n" -gt "$most" ] && most=$n
done
bw_log "descriptors open in the program: at most $most of $LIMIT"
bw_check "a reserve of descriptors is kept ($most of $LIMIT open)" test "$most" -le $((LIMIT - 32))
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null
bw_check "still running under the limit" bw_alive "$pid"
bw_finish
