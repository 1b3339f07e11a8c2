#!/usr/bin/env bash
# Start-up and the walk, measured on the real program:
#   - start to tray icon: launch until the icon is a visible window in a tray
#     (Xvfb + trayer, found with xdotool), and launch until start-up added it
#     (BELLWARDEN_TRACE_STARTUP);
#   - start to the first daytime reply on port 13;
#   - the slowest daytime reply while a walk is under way;
# with 0 and with 3 unreachable servers ahead of a good one.
#   bench/startup.sh [BUILD_DIR] [RUNS]
# Everything runs in private user, network, pid and mount namespaces: the
# dead servers sit behind a private veth link whose frames go nowhere, the
# good server in a network namespace of its own, and the clock of the program
# is a preloaded stand-in.
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${2:-5}
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bellwarden daytime_tool bw_clockshim >/dev/null
  for t in Xvfb trayer xdotool; do
    command -v "$t" >/dev/null || { echo "$t is missing (apt-get install xvfb trayer xdotool)"; exit 1; }
  done
  exec unshare -Urnpm --fork --kill-child --mount-proc env BW_BENCH_IN_NS=1 bash "$0" "$build" "$runs"
fi
bin=$build/bin
tmp=$(mktemp -d /tmp/bw-bench-startup.XXXXXX)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
now_us() { echo "${EPOCHREALTIME/./}"; }
ip link set lo up

# The private link: three dead addresses and a good server.
ip link add v0 type veth peer name v1
ip addr add 10.99.0.1/24 dev v0
dead=(10.99.0.2 10.99.0.3 10.99.0.4)
good=10.99.0.9
for i in "${!dead[@]}"; do
  ip neigh add "${dead[i]}" lladdr "02:00:00:00:00:0$((i + 2))" nud permanent dev v0
done
# The good server's clock runs 370 ms ahead: the walk reads it, narrows the
# second down with its further probes (4 s apart) and records what it did.
reply=now+0.37
unshare -n bash -c '
  while ! ip link show v1 >/dev/null 2>&1; do sleep 0.05; done
  ip link set lo up; ip addr add '"$good"'/24 dev v1; ip link set v1 up
  exec "$0" serve '"$good"' 13 "$1"' "$bin/daytime_tool" "$reply" >/dev/null 2>&1 &
good_pid=$!
pids+=("$good_pid")
for _ in $(seq 200); do
  [ "$(readlink "/proc/$good_pid/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break
  sleep 0.05
done
ip link set v1 netns "$good_pid"
ip link set v0 up
for _ in $(seq 200); do
  [ -n "$(nsenter -t "$good_pid" -n ss -Hltn 'sport = :13' 2>/dev/null)" ] && break
  sleep 0.05
done

# A display with a tray, its socket in a folder no other X server can reach.
mkdir -p -m 1777 /tmp/.X11-unix 2>/dev/null || true
mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
Xvfb -displayfd 9 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 9>"$tmp/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.05; done
export DISPLAY=:$(cat "$tmp/display")
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do xdotool search --name '^panel$' >/dev/null 2>&1 && break; sleep 0.05; done
sleep 0.5 # the good server and the tray settle

# daytime: one reply from port 13; prints its latency in µs, or fails.
daytime() {
  local t0 line=""
  t0=$(now_us)
  exec 3<>/dev/tcp/127.0.0.1/13 || return 1
  IFS= read -r -t 5 line <&3 || true
  exec 3<&-
  [ -n "$line" ] || return 1
  echo $(($(now_us) - t0))
}
trace() { awk -v w="$1" '$1 == "bellwarden-trace:" && $2 == w {print $3}' "$2"; }

one_run() { # one_run DEAD_COUNT RUN
  local n=$1 home=$tmp/home-$1-$2 servers=() i
  mkdir -p "$home/.config"
  for ((i = 0; i < n; i++)); do servers+=("${dead[i]}"); done
  servers+=("$good")
  { echo "[Options]"; echo "ActAsServer=1"; echo "ActAsClient=1"; echo "Frequency=30"
    echo "NumberOfServers=${#servers[@]}"
    for i in "${!servers[@]}"; do echo "Server$i=${servers[i]}"; done
    echo "Server${#servers[@]}="; } >"$home/.config/bellwarden.ini"
  local t0 pid first="" icon="" worst=0 count=0 lat walked=""
  t0=$(now_us)
  HOME=$home XDG_CONFIG_HOME=$home/.config BELLWARDEN_TRACE_STARTUP=1 \
    LD_PRELOAD=$bin/libbw_clockshim.so BW_CLOCKSHIM_LOG=$tmp/clock.log \
    "$bin/bellwarden" 2>"$tmp/err" >/dev/null &
  pid=$!
  while [ -z "$first" ] || [ -z "$icon" ]; do
    if [ -z "$first" ] && daytime >/dev/null 2>&1; then first=$(($(now_us) - t0)); fi
    if [ -z "$icon" ] && xdotool search --onlyvisible --class bellwarden >/dev/null 2>&1; then
      icon=$(($(now_us) - t0))
    fi
    [ $(($(now_us) - t0)) -gt 30000000 ] && break
  done
  # During the walk, until the good server is recorded.
  while ! grep -q "^LastServer=$good" "$home/.config/bellwarden.ini" 2>/dev/null; do
    if lat=$(daytime 2>/dev/null); then
      count=$((count + 1)); [ "$lat" -gt "$worst" ] && worst=$lat
    fi
    [ $(($(now_us) - t0)) -gt 90000000 ] && break
    sleep 0.02
  done
  walked=$(($(now_us) - t0))
  local added main
  added=$(trace tray-added "$tmp/err"); main=$(trace main "$tmp/err")
  printf '%-6s %3s %14d %14d %14d %14d %12d %8d %12d\n' "$n dead" "$2" \
    $(((main - t0) / 1000)) $(((added - t0) / 1000)) $((${icon:-0} / 1000)) $((${first:-0} / 1000)) \
    $((worst / 1000)) "$count" $((walked / 1000))
  [ -n "${BW_BENCH_DEBUG:-}" ] && { cat "$home/.config/bellwarden.ini"; cat "$tmp/err"; }
  kill "$pid"; wait "$pid" 2>/dev/null || true
  for _ in $(seq 50); do (exec 3<>/dev/tcp/127.0.0.1/13) 2>/dev/null || break; sleep 0.1; done
}

echo "all times in ms after launch (worst = slowest daytime reply while the walk ran)"
printf '%-6s %3s %14s %14s %14s %14s %12s %8s %12s\n' case run "main()" "icon added" "icon visible" \
  "first reply" "worst reply" replies "recorded"
for n in ${BW_BENCH_CASES:-0 3}; do
  for ((r = 1; r <= runs; r++)); do one_run "$n" "$r"; done
done
