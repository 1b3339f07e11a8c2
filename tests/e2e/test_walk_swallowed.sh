#!/usr/bin/env bash
# Servers that swallow every packet ahead of a good one: the daytime server
# answers from the first moment and throughout the walk, and the walk still
# ends at the good server after the dead ones (5 s each).
source "$(dirname "$0")/lib.sh" "$@"

# Milliseconds of the wall clock, without starting a process.
now_ms() { local t=${EPOCHREALTIME/./}; echo $((t / 1000)); }

# The good server behind a private link. Frames for the dead addresses go to
# link-layer addresses nobody has, so their connects hang until the walk
# gives up on them.
DEAD=(10.99.0.2 10.99.0.3 10.99.0.4)
GOOD=10.99.0.9
# The good server's reply: the current time a little ahead, in the usual form.
REPLY="$(LC_ALL=C date -u -d "@$(( $(date +%s) + 30 ))" '+%a %b %d %H:%M:%S %Y')"$'\r\n'
bw_far_server "$GOOD" "$REPLY" "$BW_TMP/good.log"
for i in "${!DEAD[@]}"; do
    ip neigh add "${DEAD[i]}" lladdr "02:00:00:00:00:0$((i + 2))" nud permanent dev v0 ||
        bw_fatal "cannot add the neighbour entry for ${DEAD[i]}"
done

bw_write_ini ActAsServer=1 ActAsClient=1 Frequency=30 NumberOfServers=4 \
    Server0="${DEAD[0]}" Server1="${DEAD[1]}" Server2="${DEAD[2]}" Server3="$GOOD" Server4=

start=$(now_ms)
bw_start walk LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/walk-clock.log"

# The first reply: within 1 s of the start.
first=""
while [ $(( $(now_ms) - start )) -lt 10000 ]; do
    if reply=$(bw_daytime 127.0.0.1 13 1000 2>/dev/null) && bw_is_daytime "$reply"; then
        first=$(( $(now_ms) - start ))
        break
    fi
    sleep 0.01
done
bw_check "port 13 answered ${first:-never} ms after the start (at most 1000)" \
    test -n "$first" -a "${first:-99999}" -le 1000

# Throughout the walk: every reply within 250 ms.
worst=0 count=0 slow=0
while ! bw_ini_is LastServer "$GOOD" && [ $(( $(now_ms) - start )) -lt 40000 ]; do
    t0=$(now_ms)
    reply=$(bw_daytime 127.0.0.1 13 5000)
    took=$(( $(now_ms) - t0 ))
    count=$((count + 1))
    [ "$took" -gt "$worst" ] && worst=$took
    bw_is_daytime "$reply" || slow=$((slow + 1))
    sleep 0.05
done
walked=$(( $(now_ms) - start ))
bw_log "walk over after $walked ms; $count replies during it, the slowest $worst ms"
bw_check "every reply during the walk was a daytime line ($slow bad)" test "$slow" -eq 0
bw_check "no reply waited more than 250 ms (slowest $worst ms)" test "$worst" -le 250
bw_check "the walk ended at the good server: LastServer=$GOOD" bw_ini_is LastServer "$GOOD"
bw_check "the dead servers held the walk for their bound (${walked} ms, three times 5 s)" \
    test "$walked" -ge 14000
bw_check "the clock was asked once" test "$(grep -c '^set' "$BW_TMP/walk-clock.log" 2>/dev/null)" = 1
bw_check "the good server was asked once" test "$(wc -l <"$BW_TMP/good.log")" = 1
bw_check "no message on the way" bw_no_message "$BW_TMP/walk.err"
bw_finish
