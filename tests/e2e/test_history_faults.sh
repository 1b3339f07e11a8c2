#!/usr/bin/env bash
# What may lie at the history path: a FIFO, a link to another file, a disk
# that is full. In each case the program keeps answering on port 13, keeps
# synchronising, and the history (or the file behind the link) stays whole.
source "$(dirname "$0")/lib.sh" "$@"

STATE=$HOME/.local/state/bellwarden
HISTORY=$STATE/history.log
mkdir -p "$STATE"

# The server lies behind a private link, so this copy can serve port 13 on
# every address here. It answers the real time at the start of the test.
FAR=10.99.0.9
REPLY="$(LC_ALL=C date -d "@$(date +%s)" '+%a %b %d %H:%M:%S %Y')"$'\r\n'
bw_far_server "$FAR" "$REPLY" "$BW_TMP/far.log"

serves() { bw_is_daytime "$(bw_daytime 127.0.0.1 13 3000)"; }
synchronised() { bw_ini_is LastServer "$FAR"; }

# run NAME: one copy serving port 13 on 127.0.0.1 with the client on; its
# first walk is over once LastServer is written.
run() {
    local name=$1
    bw_write_ini ActAsServer=1 ActAsClient=1 Frequency=1 NumberOfServers=1 "Server0=$FAR" Server1=
    bw_start "$name" LD_PRELOAD="$BW_SHIM" BW_CLOCKSHIM_LOG="$BW_TMP/$name.clock"
    bw_wait 20 synchronised || bw_fail "$name: the first walk did not end within 20 s"
    bw_check "$name: port 13 answers after the walk" bw_wait 5 serves
}

# whole FILE: every line ends in a line end and has the four fields.
whole() { [ ! -s "$1" ] || { [ -z "$(tail -c1 "$1")" ] && awk -F'\t' 'NF != 4 { exit 1 }' "$1"; }; }

# 1. A FIFO nobody reads: opening it for writing would wait forever.
mkfifo "$HISTORY"
run fifo
bw_check "fifo: the program is alive" bw_alive "$BW_PID"
bw_check "fifo: still a FIFO" test -p "$HISTORY"
bw_stop "$BW_PID"
rm -f "$HISTORY"

# 2. A link to a file that is not the history: left exactly as it was.
printf 'not a history\n' >"$BW_TMP/other"
ln -s "$BW_TMP/other" "$HISTORY"
run link
bw_check "link: the linked file is untouched" test "$(cat "$BW_TMP/other")" = "not a history"
bw_check "link: still a link" test -L "$HISTORY"
bw_stop "$BW_PID"
rm -f "$HISTORY"

# 3. A full disk: a small file system filled to the last few bytes, one whole
#    line in the history already, filling its page but for 30 bytes: the
#    next line starts to fit and then does not, a short write.
mount -t tmpfs -o size=16k tmpfs "$STATE" || bw_skip "cannot mount a small file system here"
pad=$(head -c $((4096 - 30 - 67)) /dev/zero | tr '\0' x)
printf '2026-01-01T00:00:00+00:00\t%s\t-\tno server answered; the list is empty\n' "$pad" >"$HISTORY"
bw_log "history before: $(wc -c <"$HISTORY") bytes"
dd if=/dev/zero of="$STATE/fill" bs=4096 count=100 2>/dev/null
run full
bw_check "full disk: the program is alive" bw_alive "$BW_PID"
bw_check "full disk: every history line whole ($(wc -c <"$HISTORY") bytes)" whole "$HISTORY"
bw_check "full disk: the old line is still there" grep -q "^2026-01-01T00:00:00" "$HISTORY"
bw_stop "$BW_PID"
umount "$STATE"
bw_finish
