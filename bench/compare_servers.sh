#!/usr/bin/env bash
# CPU per connection of several daytime servers side by side, each against
# the first: for comparing builds or settings of the program's server.
#   bench/compare_servers.sh CHUNKS CONNS_PER_CHUNK IN_FLIGHT LABEL=COMMAND...
# COMMAND gets the port as its last argument and may start with VAR=value
# settings, e.g.
#   bench/compare_servers.sh 12 10000 1 ref=build/bin/bw_refserver \
#       now=build/bin/bw_benchserver "glib=QT_NO_GLIB= build/bin/bw_benchserver"
# Runs in a private network namespace; servers on core 0, load on core 1;
# the servers take turns, CHUNKS times each. Prints each server's CPU per
# connection over all its turns, that against the first's, and the median of
# the turns' ratios (each turn against the first server's turn next to it).
set -euo pipefail
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$@"
fi
ip link set lo up
here=$(dirname "$(realpath "$0")")
loadgen=${BW_LOADGEN:-$here/../build/bin/bw_loadgen}
hz=$(getconf CLK_TCK)
chunks=$1 per=$2 inflight=$3
shift 3
declare -A pid port ticks conns turns
labels=()
next_port=20
for spec in "$@"; do
  label=${spec%%=*}
  read -r -a cmd <<<"${spec#*=}"
  taskset -c 0 env "${cmd[@]}" "$next_port" & pid[$label]=$!
  port[$label]=$next_port; ticks[$label]=0; conns[$label]=0; turns[$label]=; labels+=("$label")
  next_port=$((next_port + 1))
done
trap 'kill "${pid[@]}" 2>/dev/null' EXIT
sleep 1
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
first=${labels[0]}
for _ in $(seq "$chunks"); do
  declare -A turn=()
  for l in "${labels[@]}"; do
    before=$(cpu_ticks "${pid[$l]}")
    taskset -c 1 "$loadgen" 127.0.0.1 "${port[$l]}" "$inflight" "$per" 5000 >/dev/null
    turn[$l]=$(($(cpu_ticks "${pid[$l]}") - before))
    ticks[$l]=$((ticks[$l] + turn[$l]))
    conns[$l]=$((conns[$l] + per))
  done
  for l in "${labels[@]}"; do
    turns[$l]+="$(awk -v a="${turn[$l]}" -v b="${turn[$first]}" 'BEGIN {print (b > 0) ? a / b : 0}') "
  done
done
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
printf '%-14s %8s %9s %9s\n' server us/conn ratio median
for l in "${labels[@]}"; do
  awk -v l="$l" -v t="${ticks[$l]}" -v n="${conns[$l]}" -v hz="$hz" \
    -v ft="${ticks[$first]}" -v fn="${conns[$first]}" \
    -v m="$(tr ' ' '\n' <<<"${turns[$l]}" | grep . | median)" \
    'BEGIN {printf "%-14s %8.2f %9.3f %9.3f\n", l, t * 1e6 / hz / n, (t / n) / (ft / fn), m}'
done
