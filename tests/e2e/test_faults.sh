#!/usr/bin/env bash
# The program under faults: port 13 taken, servers that cannot be reached,
# a server that never answers, settings files that are corrupt or unreadable.
source "$(dirname "$0")/lib.sh" "$@"

# A well-formed reply in the usual Daytime form, with its CR LF: the real
# time a minute ahead at each connection.
GOOD_REPLY=now+60
# Networks the kernel has no route to, or refuses to reach.
ip route add unreachable 10.7.0.0/16 && ip route add prohibit 10.8.0.0/16 ||
    bw_fatal "cannot set up the routes"

# scenario NAME: a fresh config folder for the next copy.
scenario() {
    SCEN=$1
    export XDG_CONFIG_HOME=$BW_TMP/$SCEN
    BW_INI=$XDG_CONFIG_HOME/bellwarden.ini
    mkdir -p "$XDG_CONFIG_HOME"
    bw_log "---- $SCEN"
}
stop_all() {
    local p
    for p in "${BW_PIDS[@]}"; do bw_stop "$p"; done
    BW_PIDS=()
    bw_wait 10 bw_port_free 13
}

# 1. Port 13 taken at start: the box goes to stderr, the listener half gives
#    up, and the client half still synchronises (from the very program that
#    holds the port).
scenario port-taken
bw_spawn holder "$BW_TOOL" serve 0.0.0.0 13 "$GOOD_REPLY" "$BW_TMP/holder.log"
bw_wait_port 13 5 || bw_fatal "the test server did not start"
bw_write_ini ActAsServer=1 ActAsClient=1 Frequency=30 NumberOfServers=1 Server0=127.0.0.1 Server1=
bw_start taken LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/taken-clock.log"
bw_check "the box text is on stderr" bw_wait_text "$BW_TMP/taken.err" 'Failure!.*Unable to listen on port 13' 15
bw_check "the client half still ran: LastServer=127.0.0.1" \
    bw_wait 20 bw_ini_is LastServer 127.0.0.1
bw_check "the clock was asked for the server's 18:49:24" bw_file_has "$BW_TMP/taken-clock.log" set
bw_check "still running after the failed listen" bw_alive "$BW_PID"
stop_all

# 2. A list of servers nobody can reach ends within the bound of 5 s per
#    server that does not answer, with one notice naming the servers tried,
#    and the program's own server answers all the while.
scenario unreachable
bw_write_ini ActAsServer=1 ActAsClient=1 Frequency=30 NumberOfServers=4 \
    Server0=no-such-host.invalid Server1=10.7.0.1 Server2=10.8.0.1 Server3= Server4=
t0=$SECONDS
bw_start unreachable
bw_wait_port 13 15 || bw_fail "not listening"
reply=$(bw_daytime 127.0.0.1 13 30000)
took=$((SECONDS - t0))
bw_check "answers during the walk ('$reply')" bw_is_daytime "$reply"
bw_check "the walk ended within the bound (${took} s for 4 entries, 20 s + start)" test "$took" -le 30
bw_check "one notice names the servers tried and what each did" \
    bw_wait_text "$BW_TMP/unreachable.err" 'No server answered (tried no-such-host.invalid (name not found), 10.7.0.1 ([a-z ]*), 10.8.0.1 ([a-z ]*), (empty entry) (name not found))' 30
grep -v 'No server answered' "$BW_TMP/unreachable.err" >"$BW_TMP/unreachable.rest"
bw_check "no other message for unreachable servers" bw_no_message "$BW_TMP/unreachable.rest"
bw_check "nothing recorded" test -z "$(bw_ini_get LastServer)"
stop_all

# 3. The same kinds of failure, then a good server: the walk goes past each
#    one and reaches it (refused, unresolvable, no route, no answer at all
#    until the 5 s bound, good).
scenario walk-on
bw_spawn good "$BW_TOOL" serve 127.0.0.2 13 "$GOOD_REPLY" "$BW_TMP/good.log"
bw_spawn full "$BW_TOOL" serve 127.0.0.4 13 --full
bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 NumberOfServers=5 \
    Server0=127.0.0.1 Server1=no-such-host.invalid Server2=10.7.0.1 Server3=127.0.0.4 \
    Server4=127.0.0.2 Server5=
bw_start walkon LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/walkon-clock.log"
bw_check "the walk reaches the fifth server: LastServer=127.0.0.2" \
    bw_wait 30 bw_ini_is LastServer 127.0.0.2
bw_check "no message on the way" bw_no_message "$BW_TMP/walkon.err"
stop_all

# 3b. A name server that has stopped answering: the lookup of a name counts
#     against the same 5 s bound as the connect, and the walk goes on.
scenario mute-dns
bw_spawn dns "$BW_TOOL" mute-udp 127.0.0.53 53
bw_spawn good3 "$BW_TOOL" serve 127.0.0.2 13 "$GOOD_REPLY" "$BW_TMP/good3.log"
printf 'nameserver 127.0.0.53\noptions timeout:30 attempts:3\n' >"$BW_TMP/resolv.conf"
if mount --bind "$BW_TMP/resolv.conf" /etc/resolv.conf 2>/dev/null; then
    bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 NumberOfServers=2 \
        Server0=time.mute-dns.example Server1=127.0.0.2 Server2=
    t0=$SECONDS
    bw_start mutedns LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/mutedns-clock.log"
    bw_check "the walk passes the name nobody resolves: LastServer=127.0.0.2" \
        bw_wait 30 bw_ini_is LastServer 127.0.0.2
    took=$((SECONDS - t0))
    bw_check "within the bound (${took} s; the resolver alone would wait 90 s)" test "$took" -le 15
    umount /etc/resolv.conf
else
    bw_log "cannot bind-mount /etc/resolv.conf here; mute name server case not run"
fi
stop_all

# 4. A server that accepts and never answers is given up after 5 s, and the
#    same walk goes on to the good server after it.
scenario silent
bw_spawn silent "$BW_TOOL" serve 127.0.0.2 13 --silent "$BW_TMP/silent.log"
silent_pid=$BW_PID
bw_spawn good2 "$BW_TOOL" serve 127.0.0.3 13 "$GOOD_REPLY" "$BW_TMP/good2.log"
bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=1 NumberOfServers=2 \
    Server0=127.0.0.2 Server1=127.0.0.3 Server2=
bw_start silentc LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/silentc-clock.log"
silentc=$BW_PID
bw_check "the first walk asks the silent server" bw_wait_text "$BW_TMP/silent.log" accepted 15
bw_check "and then the good one: LastServer=127.0.0.3" bw_wait 15 bw_ini_is LastServer 127.0.0.3
bw_check "the good server was asked once" test "$(wc -l <"$BW_TMP/good2.log")" -eq 1
kill "$silent_pid"; wait "$silent_pid" 2>/dev/null
# A walk that reached a server is no walk nobody answered: nothing to tell.
bw_check "no message on the way" bw_no_message "$BW_TMP/silentc.err"
bw_check "still running" bw_alive "$silentc"
stop_all

# 5. Servers that answer with rubbish (row: name|printf format of the
#    reply): the client must not set the clock, record anything or end.
reply_rows=(
    'empty|'
    "binary|\\x00\\x01\\x02\\xff\\xfe\\r\\n\\x00$(date -d @$(($(date +%s) + 60)) '+%a %b %d %H:%M:%S %Y')"
    "no-such-date|Mon Feb 30 25:61:61 $(date +%Y)\\r\\n"
    'short|Mon Jan\r\n'
    'megabyte|MEGABYTE'
)
for row in "${reply_rows[@]}"; do
    name=${row%%|*}
    scenario "reply-$name"
    # shellcheck disable=SC2059 # the row is the format
    printf "${row#*|}" >"$BW_TMP/reply-$name.bytes"
    [ "$name" = megabyte ] && head -c 1048576 /dev/urandom >"$BW_TMP/reply-$name.bytes"
    bw_spawn "bad-$name" "$BW_TOOL" serve 127.0.0.2 13 "@$BW_TMP/reply-$name.bytes" "$BW_TMP/bad-$name.log"
    bw_write_ini ActAsServer=0 ActAsClient=1 Frequency=30 NumberOfServers=1 Server0=127.0.0.2 Server1=
    bw_start "reply-$name" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/reply-$name-clock.log"
    client=$BW_PID
    bw_wait_text "$BW_TMP/bad-$name.log" accepted 15 || bw_fail "$name: the client never came"
    sleep 2 # time to read and handle the reply
    bw_check "$name: still running" bw_alive "$client"
    bw_check "$name: the clock was not touched" test ! -s "$BW_TMP/reply-$name-clock.log"
    bw_check "$name: nothing recorded" test -z "$(bw_ini_get LastServer)$(bw_ini_get LastDelta)"
    stop_all
done

# 6. Settings files that are corrupt: the program starts with defaults for
#    what it cannot read (the server is on by default) and the file is kept
#    byte for byte.
# Each row: name|printf format of the file's bytes.
corrupt_rows=(
    'binary-garbage|\x00\xff\xfe[Opt\x01ions]\n\x80\x81=\x82\nFrequency=\xc3\x28\n\x00'
    'bad-numbers|[Options]\nFrequency=abc\nActAsServer=1e999\nActAsClient=-0\nLastDelta=NaN\nLastContact=25:99:99\nNumberOfServers=xyz\n'
    'huge-server-count|[Options]\nActAsClient=1\nNumberOfServers=4000000000\nServer0=no-such-host.invalid\n'
    'negative-server-count|[Options]\nActAsClient=1\nNumberOfServers=-7\nServer0=no-such-host.invalid\n'
    'unterminated-group|[Options\nFrequency=5\n[Options]]\nServer0="unclosed\nNumberOfServers=1\n'
    'very-long-line|[Options]\nNumberOfServers=1\nServer0=LONG\n'
)
for row in "${corrupt_rows[@]}"; do
    name=${row%%|*}
    scenario "corrupt-$name"
    # shellcheck disable=SC2059 # the row is the format
    printf "${row#*|}" | sed "s/LONG/$(head -c 100000 /dev/zero | tr '\0' a)/" >"$BW_INI"
    before=$(sha256sum <"$BW_INI")
    bw_start "$name"
    if bw_wait_port 13 15 && [[ $(bw_daytime 127.0.0.1 13 30000) =~ $BW_DAYTIME_RE ]]; then
        bw_pass "$name: starts and serves"
    else
        bw_fail "$name: does not serve with a damaged settings file"
    fi
    bw_check "$name: still running" bw_alive "$BW_PID"
    stop_all
    bw_check "$name: the file is kept as it was" test "$(sha256sum <"$BW_INI")" = "$before"
done

# 7. A settings file the user may not read (run without root's rights, so
#    the file mode counts): defaults, and the file stays.
scenario unreadable
sysctl -qw net.ipv4.ip_unprivileged_port_start=0 # port 13 without root's rights
bw_write_ini ActAsServer=0 ActAsClient=0 Frequency=7
chmod 000 "$BW_INI"
before=$(sha256sum <"$BW_INI")
env XDG_CONFIG_HOME="$XDG_CONFIG_HOME" setpriv --bounding-set -all --inh-caps -all \
    --securebits +noroot,+noroot_locked,+no_setuid_fixup,+no_setuid_fixup_locked \
    "$BW_EXE" >"$BW_TMP/unreadable.out" 2>"$BW_TMP/unreadable.err" &
BW_PIDS+=($!)
# ActAsServer=0 in the file; serving shows the defaults were used instead.
bw_check "unreadable file: starts with the defaults (serves)" bw_wait_port 13 15
bw_check "unreadable file: still running" bw_alive "${BW_PIDS[-1]}"
stop_all
bw_check "unreadable file: mode untouched" test "$(stat -c %a "$BW_INI")" = 0
chmod 600 "$BW_INI"
bw_check "unreadable file: kept as it was" test "$(sha256sum <"$BW_INI")" = "$before"

bw_finish
