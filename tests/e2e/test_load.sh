#!/usr/bin/env bash
# Load and bad input on the server: thousands of connections at once, with
# clients that flood it, reset the connection or never read, in bounded
# rounds. Every well-behaved client is answered exactly once, and the
# program's memory stays flat once its pool has grown.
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
# Figures for the README's reliability section.
tail -n 1 "$BW_TMP/load.txt" | sed "s/^/[$BW_TEST_NAME] figures: /"
bw_finish
