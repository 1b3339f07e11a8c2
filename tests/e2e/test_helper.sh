#!/usr/bin/env bash
# bellwarden-helper end to end, through the program's own client
# (bellwarden-helper-probe):
#  1. In a private user + network namespace: the helper hands back a listener
#     on port 13 that accepts a connection; it cannot set the clock (the
#     kernel refuses a user namespace that right) and the client says EPERM;
#     while it waits it keeps only its two rights and none of them raised; it
#     dies with the program that started it.
#  2. As an ordinary user (uid 65534) in a private network namespace, with a
#     copy of the helper that holds only cap_net_bind_service: the user cannot
#     bind 13 itself but listens through the helper; the clock stays refused;
#     with the helper's right removed, or the helper gone, listening fails.
# Nothing here ever holds cap_sys_time over the real clock: step 2 also
# removes it from the bounding set. Argument: the folder of the executables.
# Exit 77: this machine cannot make the namespaces.
set -uo pipefail

fail=0
pass() { echo "ok   - $1"; }
bad() { echo "FAIL - $1"; fail=1; }
expect() { # name, expected, actual
    if [ "$2" = "$3" ]; then pass "$1"; else bad "$1: expected '$2', got '$3'"; fi
}
expect_in() { # name, expected part, actual
    case "$3" in *"$2"*) pass "$1" ;; *) bad "$1: expected '$2' in '$3'" ;; esac
}
wait_for() { # text, file: until the file holds the text (bounded)
    for _ in $(seq 200); do
        grep -q "$1" "$2" 2>/dev/null && return 0
        sleep 0.05
    done
    return 1
}
# Connects to 127.0.0.1:13 and prints the first line served there.
fetch_line() {
    local line=""
    if exec 5<>/dev/tcp/127.0.0.1/13; then
        read -r -t 10 line <&5
        exec 5<&-
    fi
    echo "$line"
}
# Serves one connection through the helper; prints what a client read.
listen_and_fetch() { # run-prefix...
    local out; out=$(mktemp)
    "$@" "$probe" "$helper" listen >"$out" 2>&1 &
    local pid=$!
    if wait_for "listen: ok" "$out"; then
        fetch_line
    else
        cat "$out" >&2
        echo "no listener"
    fi
    wait "$pid" 2>/dev/null
    rm -f "$out"
}

# Starts the helper through the probe; checks the helper's rights while it
# waits (only the two it may use are permitted, none raised); then kills the
# probe and checks the helper went with it.
hold_and_kill() { # expected CapPrm, run-prefix...
    local prm=$1; shift
    local out; out=$(mktemp)
    "$@" "$probe" "$helper" hold >"$out" 2>&1 &
    local pid=$!
    if wait_for "helper " "$out"; then
        local hp; hp=$(awk '/^helper /{print $2}' "$out")
        expect "the waiting helper holds no right raised" "0000000000000000" \
            "$(awk '/^CapEff:/{print $2}' "/proc/$hp/status")"
        expect "the helper keeps only the rights it may use" "$prm" \
            "$(awk '/^CapPrm:/{print $2}' "/proc/$hp/status")"
        kill -KILL "$pid"; wait "$pid" 2>/dev/null
        local state="running"
        for _ in $(seq 200); do
            if [ ! -e "/proc/$hp" ] || [ "$(awk '{print $3}' "/proc/$hp/stat" 2>/dev/null)" = Z ]; then
                state="gone"; break
            fi
            sleep 0.05
        done
        expect "the helper dies with the program" "gone" "$state"
    else
        bad "hold: $(cat "$out")"; kill -KILL "$pid" 2>/dev/null
    fi
    rm -f "$out"
}

inside_user_namespace() {
    ip link set lo up || exit 1
    expect "listener on 13 from the helper accepts a connection" "probe" "$(listen_and_fetch)"
    expect "setting the clock is refused and reported" "clock: EPERM" \
        "$("$probe" "$helper" clock 2>&1)"

    hold_and_kill "0000000002000400" # cap_net_bind_service and cap_sys_time, of the namespace
    exit $fail
}

# program_as_user COMMAND...: starts the real program (no display, client off)
# as the given user in a fresh home; prints "daytime" when port 13 answers
# with a daytime line, then whatever the program wrote to stderr.
program_as_user() {
    local home pid reply=""
    home=$(mktemp -d)
    mkdir -p "$home/.config"
    printf '[Options]\nActAsClient=0\nActAsServer=1\n' >"$home/.config/bellwarden.ini"
    chown -R 65534:65534 "$home"
    env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_CONFIG_HOME="$home/.config" \
        "$@" "$bin/bellwarden" 2>"$home/err" &
    pid=$!
    for _ in $(seq 50); do
        [ -n "$(ss -Hltn 'sport = :13' 2>/dev/null)" ] && break
        grep -q "Unable to listen" "$home/err" 2>/dev/null && break
        sleep 0.1
    done
    reply=$(timeout 3 bash -c 'exec 3<>/dev/tcp/127.0.0.1/13 && cat <&3' 2>/dev/null)
    [[ $reply =~ ^(Sun|Mon|Tue|Wed|Thur|Fri|Sat)\ [A-Z][a-z]+\ [0-9]+\ [0-9]+:[0-9][0-9]:[0-9][0-9]\ [0-9]+$ ]] && echo daytime
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    cat "$home/err"
    rm -rf "$home"
}

as_ordinary_user() {
    ip link set lo up || exit 1
    # Never cap_sys_time: not in the file, not in the bounding set.
    case "$(getcap "$helper")" in *sys_time*) echo "refusing: $helper holds cap_sys_time"; exit 1;; esac
    local user=(setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all
                --bounding-set=-sys_time)
    expect "the user cannot bind 13 itself" "bind: EACCES" "$("${user[@]}" "$probe" "$helper" bind 2>&1)"
    expect "the user listens on 13 through the helper" "probe" "$(listen_and_fetch "${user[@]}")"
    expect "a helper without cap_sys_time cannot set the clock" "clock: EPERM" \
        "$("${user[@]}" "$probe" "$helper" clock 2>&1)"
    hold_and_kill "0000000000000400" "${user[@]}" # cap_net_bind_service only
    expect_in "the program itself, run by the user, answers on 13 through the helper" "daytime" \
        "$(program_as_user "${user[@]}")"
    setcap -r "$helper"
    expect_in "without the helper's right, the program says it cannot listen" \
        "Unable to listen on port 13" "$(program_as_user "${user[@]}")"
    expect "with the helper's right removed, listening fails" "listen: EACCES" \
        "$("${user[@]}" "$probe" "$helper" listen 2>&1)"
    rm -f "$helper"
    expect "with no helper, listening fails" "listen: EACCES" \
        "$("${user[@]}" "$probe" "$helper" listen 2>&1)"
    exit $fail
}

case "${1:-}" in
--inside-user-namespace) bin=$2; helper=$bin/bellwarden-helper; probe=$bin/bellwarden-helper-probe
    inside_user_namespace ;;
--as-ordinary-user) bin=$2; helper=$bin/bellwarden-helper; probe=$bin/bellwarden-helper-probe
    as_ordinary_user ;;
esac

bin=${1:?usage: test_helper.sh FOLDER-OF-EXECUTABLES}
for f in bellwarden-helper bellwarden-helper-probe; do
    [ -x "$bin/$f" ] || { echo "SKIP: $bin/$f is not built"; exit 77; }
done
if ! unshare -Urn true 2>/dev/null; then
    echo "SKIP: this machine cannot make user namespaces (unshare -Urn)"
    exit 77
fi

echo "# in a private user and network namespace"
unshare -Urn bash "$0" --inside-user-namespace "$bin" || fail=1

echo "# as uid 65534 with a helper that holds cap_net_bind_service only"
if [ "$(id -u)" != 0 ] || ! command -v setcap >/dev/null || ! command -v setpriv >/dev/null; then
    echo "skipped: needs root, setcap and setpriv"
else
    dir=$(mktemp -d)
    chmod 755 "$dir"
    cp "$bin/bellwarden-helper" "$bin/bellwarden-helper-probe" "$dir/"
    [ -x "$bin/bellwarden" ] && cp "$bin/bellwarden" "$dir/"
    if setcap cap_net_bind_service+ep "$dir/bellwarden-helper" 2>/dev/null \
        && unshare -n true 2>/dev/null; then
        unshare -n bash "$0" --as-ordinary-user "$dir" || fail=1
    else
        echo "skipped: setcap or unshare -n is refused here"
    fi
    rm -rf "$dir"
fi
exit $fail
