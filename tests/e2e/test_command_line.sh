#!/usr/bin/env bash
# The command line of the real program: --help, --version and a wrong option
# each end at once, touching no display, socket or file; a second start of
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
bw_check "nothing written by any of them (settings, autostart, socket)" nothing_written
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
