#!/usr/bin/env bash
# The command line of the real program: --help, --version and a wrong option
# each end at once, touching no display, socket or file; --status and
# --history read the history (and ask the running copy) and write nothing;
# a second start of
# the same program hands over to the running copy and ends; a copy under
# another name runs on its own.
source "$(dirname "$0")/lib.sh" "$@"

# A display that does not exist: a program that tried to open a window
# would fail on it.
export DISPLAY=:97
nothing_written() { [ -z "$(find "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR" -mindepth 1 2>/dev/null)" ]; }

run() { # run NAME ARGS...: status in RC, output in $BW_TMP/NAME.out/.err
    local name=$1; shift
    "$BW_EXE" "$@" >"$BW_TMP/$name.out" 2>"$BW_TMP/$name.err"
    RC=$?
}
run version --version
bw_check "--version: status 0" test "$RC" -eq 0
bw_check "--version prints 'Bellwarden 2.1.0'" test "$(cat "$BW_TMP/version.out")" = "Bellwarden 2.1.0"
run help --help
bw_check "--help: status 0" test "$RC" -eq 0
bw_check "--help prints the usage" bw_file_has "$BW_TMP/help.out" '^Usage: bellwarden \[options\]'
bw_check "--help names --version" bw_file_has "$BW_TMP/help.out" '--version'
run bogus --bogus
bw_check "an unknown option: status 2" test "$RC" -eq 2
bw_check "and says what is wrong" bw_file_has "$BW_TMP/bogus.err" "Unknown option 'bogus'"
bw_check "on standard error only" test ! -s "$BW_TMP/bogus.out"
run stray some-file
bw_check "an unexpected argument: status 2" test "$RC" -eq 2
run history-none --history
bw_check "--history without a history: status 1" test "$RC" -eq 1
bw_check "and names the file it looked for" bw_file_has "$BW_TMP/history-none.err" 'bellwarden/history\.log'
run history-bad --history 0
bw_check "--history 0: status 2" test "$RC" -eq 2
# In the user's language where a translation ships, Qt's own words included.
LC_ALL=de_DE.UTF-8 run help-de --help
bw_check "--help in German" bw_file_has "$BW_TMP/help-de.out" '^Aufruf: bellwarden \[Optionen\]'
LC_ALL=fr_FR.UTF-8 run bogus-fr --bogus
bw_check "a wrong option in French" bw_file_has "$BW_TMP/bogus-fr.err" "Essayez « bellwarden --help »"
bw_check "nothing written by any of them (settings, autostart, socket)" nothing_written

export XDG_STATE_HOME=$BW_TMP/home/.local/state
mkdir -p "$XDG_STATE_HOME/bellwarden"
printf '%s\n' "2026-12-15T09:41:00+00:00	a.test	-	no server answered; tried a.test (silent)" \
    "2026-12-15T09:42:00+00:00	b.test	+1.500 s	set: the clock was behind and has been moved forward" \
    "2026-12-15T09:43:00+00:00	b.test	0.000 s	right: the clock read within the server's second, left alone" \
    >"$XDG_STATE_HOME/bellwarden/history.log"
run history-two --history 2
bw_check "--history 2: status 0" test "$RC" -eq 0
bw_check "prints the last two lines" \
    test "$(cut -f2,3 "$BW_TMP/history-two.out" | tr '\t\n' ' ;')" = "b.test +1.500 s;b.test 0.000 s;"
run history-all --history
bw_check "--history: all three (fewer than 10)" test "$(wc -l <"$BW_TMP/history-all.out")" -eq 3
run status-none --status
bw_check "--status with no copy running: status 0" test "$RC" -eq 0
bw_check "says it is not running" bw_file_has "$BW_TMP/status-none.out" '^Bellwarden is not running'
bw_check "and gives the history's last line" bw_file_has "$BW_TMP/status-none.out" 'left alone$'
bw_check "still nothing written (settings, autostart, socket)" nothing_written
unset DISPLAY

# A second start of the same program.
bw_write_ini ActAsServer=1 ActAsClient=0
bw_start first
first=$BW_PID
bw_wait_port 13 15 || bw_fatal "the first copy does not listen"
bw_check "the first copy keeps its socket in the runtime folder" test -S "$XDG_RUNTIME_DIR/bellwarden.socket"
"$BW_EXE" >"$BW_TMP/second.out" 2>"$BW_TMP/second.err" &
second=$!
BW_PIDS+=("$second")
bw_check "a second start ends by itself" bw_wait_gone "$second" 15
wait "$second"; rc=$?
bw_check "with status 0 (status $rc)" test "$rc" -eq 0
bw_check "it opened nothing of its own (no 'Unable to listen')" bw_no_message "$BW_TMP/second.err"
bw_check "the first copy runs on" bw_alive "$first"
bw_check "and still serves" bw_is_daytime "$(bw_daytime 127.0.0.1 13 5000)"
run status-running --status
bw_check "--status asks the running copy" bw_file_has "$BW_TMP/status-running.out" '^Bellwarden is running\.$'
bw_check "which says it serves port 13" bw_file_has "$BW_TMP/status-running.out" '^Serving port 13$'
bw_check "and that it has not synchronised" bw_file_has "$BW_TMP/status-running.out" '^No synchronisation yet'
bw_check "the copy runs on" bw_alive "$first"

# The same program under another name is another program.
mkdir -p "$BW_TMP/other"
cp "$BW_EXE" "$BW_TMP/other/bellwarden-lab"
BW_INI_FILE=$XDG_CONFIG_HOME/bellwarden-lab.ini bw_write_ini ActAsServer=0 ActAsClient=0
bw_spawn lab "$BW_TMP/other/bellwarden-lab"
lab=$BW_PID
bw_check "a renamed copy starts alongside" bw_wait 15 test -S "$XDG_RUNTIME_DIR/bellwarden-lab.socket"
bw_check "and keeps running" bw_alive "$lab"
bw_check "the first copy is untouched" bw_alive "$first"

# A copy that was killed leaves its files behind; the next start runs.
kill -KILL "$first"; wait "$first" 2>/dev/null
bw_wait 10 bw_port_free 13
bw_start again
bw_check "after a killed copy the next start serves" bw_wait_port 13 15
bw_check "and runs on" bw_alive "$BW_PID"
bw_finish
