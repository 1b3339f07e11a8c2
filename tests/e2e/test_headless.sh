#!/usr/bin/env bash
# Without a display the program starts on its own, serves 127.0.0.1:13 with
# exactly one daytime line (no terminator) and closes each connection.
source "$(dirname "$0")/lib.sh" "$@"

# Text of the clock at epoch second $1, as an independent oracle of the form.
expected_text() {
    local days=(Sun Mon Tue Wed Thur Fri Sat)
    local months=(Jan Feb Mar Apr May June July Aug Sept Oct Nov Dec)
    local w m d H M S Y
    read -r w m d H M S Y < <(date -u -d "@$1" '+%w %-m %-d %-H %M %S %Y')
    printf '%s %s %s %s:%s:%s %s' "${days[w]}" "${months[m - 1]}" "$d" "$H" "$M" "$S" "$Y"
}

# A clean start with an empty home: every key has its default (server on).
bw_start plain
bw_wait_port 13 15 || bw_fatal "nothing listens on port 13 after a start with an empty home"
for i in 1 2 3; do
    raw=$BW_TMP/reply$i
    bw_daytime 127.0.0.1 13 5000 >"$raw"; rc=$?
    bw_check "connection $i: closed by the server after the reply (rc=$rc)" test "$rc" -eq 0
    reply=$(cat "$raw")
    last=$(tail -c 1 "$raw" | od -An -tx1 | tr -d ' ')
    # $(...) would hide a trailing LF, so the last byte is checked on its own.
    if [[ $reply =~ $BW_DAYTIME_RE && $last == 3[0-9] && $(wc -c <"$raw") -eq ${#reply} ]]; then
        bw_pass "connection $i: '$reply', nothing after the year"
    else
        bw_fail "connection $i: reply '$(od -An -c "$raw" | tr -s ' ')' is not one bare daytime line"
    fi
done
# The reply names the machine's own local time.
now=$(date +%s)
reply=$(bw_daytime 127.0.0.1 13 5000)
ok=0
for t in $((now - 1)) "$now" $((now + 1)) $((now + 2)); do
    [ "$reply" = "$(expected_text "$t")" ] && ok=1
done
bw_check "the reply is the current local time ('$reply')" test "$ok" -eq 1
# The client is on by default with an empty list: that is said once, and
# nothing else.
bw_check "the empty server list is told once" \
    test "$(grep -c 'server list is empty' "$BW_TMP/plain.err")" -eq 1
grep -v 'server list is empty' "$BW_TMP/plain.err" >"$BW_TMP/plain.rest"
bw_check "no other message on a clean start" bw_no_message "$BW_TMP/plain.rest"
bw_stop "$BW_PID_plain"

# Instants that stress the form, with the clock of the program under test
# pinned there (the reply may come a second or two later than the start).
rows=(
    "thursday-and-september|1999-09-09T09:05:07"
    "midnight-into-2000|1999-12-31T23:59:59"
    "july-two-digit-hour|2000-07-04T12:00:00"
    "leap-day|2000-02-29T14:30:00"
)
for row in "${rows[@]}"; do
    name=${row%%|*}
    start=$(date -u -d "${row#*|}" +%s)
    bw_start "$name" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_START="$start"
    if ! bw_wait_port 13 15; then bw_fail "$name: not listening"; bw_stop "$BW_PID"; continue; fi
    reply=$(bw_daytime 127.0.0.1 13 5000)
    ok=0
    for t in "$start" $((start + 1)) $((start + 2)) $((start + 3)); do
        [ "$reply" = "$(expected_text "$t")" ] && ok=1
    done
    bw_check "$name: '$reply' (expected about '$(expected_text "$start")')" test "$ok" -eq 1
    bw_stop "$BW_PID"
    bw_wait 10 bw_port_free 13
done

bw_finish
