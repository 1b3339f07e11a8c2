#!/usr/bin/env bash
# Daytime over UDP: replies a second of the program's DatagramServer against
# a minimal recvmmsg/sendmmsg loop, in a private network namespace.
#   bench/run_udp_bench.sh [BUILD_DIR] [SECONDS_PER_TURN] [TURNS] [SOURCES]
# Server on core 0, load on core 1 (SOURCES sockets, each from its own
# address, sending as fast as they can). Turns alternate between the two
# servers (and which goes first), so a change in the machine's speed weighs
# on both alike. The program's limits are opened wide for this: what is
# measured is the serving path with the limiter's lookups in it, not the
# limits. Then the limits as shipped (the total cap must hold), and the
# program's RSS before and after all of it.
set -euo pipefail
build=$(realpath "${1:-build}")
secs=${2:-3}
turns=${3:-6}
sources=${4:-16}
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bw_udpbench >/dev/null
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$build" "$secs" "$turns" "$sources"
fi
ip link set lo up
tool=$build/bin/bw_udpbench
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

declare -A pid port=([program]=13 [reference]=14) replies=() time=() ticks=()
taskset -c 0 "$tool" program 13 & pid[program]=$!
taskset -c 0 "$tool" reference 14 & pid[reference]=$!
taskset -c 0 "$tool" program 15 limited & pid[limited]=$!
trap 'kill ${pid[program]} ${pid[reference]} ${pid[limited]} 2>/dev/null' EXIT
sleep 0.5
rss_before=$(rss_kib "${pid[program]}")

for s in program reference; do replies[$s]=0; time[$s]=0; ticks[$s]=0; done
printf '%-10s %5s %12s %14s\n' server turn replies/s cpu_us/reply
for turn in $(seq "$turns"); do
  order=(program reference)
  [ $((turn % 2)) -eq 0 ] && order=(reference program)
  for s in "${order[@]}"; do
    before=$(cpu_ticks "${pid[$s]}")
    out=$(taskset -c 1 "$tool" load 127.0.0.1 "${port[$s]}" "$secs" "$sources")
    after=$(cpu_ticks "${pid[$s]}")
    r=$(sed -n 's/.*replies=\([0-9]*\).*/\1/p' <<<"$out")
    replies[$s]=$((replies[$s] + r))
    ticks[$s]=$((ticks[$s] + after - before))
    time[$s]=$(awk -v a="${time[$s]}" -v b="$secs" 'BEGIN {print a + b}')
    printf '%-10s %5s %12.0f %14.2f\n' "$s" "$turn" "$(awk -v r="$r" -v t="$secs" 'BEGIN {print r / t}')" \
      "$(awk -v c="$((after - before))" -v hz="$hz" -v r="$r" 'BEGIN {print c * 1e6 / hz / r}')"
  done
done
prog=$(awk -v r="${replies[program]}" -v t="${time[program]}" 'BEGIN {print r / t}')
ref=$(awk -v r="${replies[reference]}" -v t="${time[reference]}" 'BEGIN {print r / t}')
printf 'all turns: program %.0f replies/s, reference %.0f replies/s, program/reference %.2f\n' \
  "$prog" "$ref" "$(awk -v p="$prog" -v r="$ref" 'BEGIN {print p / r}')"
printf 'CPU per reply: program %.2f us, reference %.2f us, reference/program %.2f\n' \
  "$(awk -v c="${ticks[program]}" -v hz="$hz" -v r="${replies[program]}" 'BEGIN {print c * 1e6 / hz / r}')" \
  "$(awk -v c="${ticks[reference]}" -v hz="$hz" -v r="${replies[reference]}" 'BEGIN {print c * 1e6 / hz / r}')" \
  "$(awk -v p="${ticks[program]}" -v np="${replies[program]}" -v q="${ticks[reference]}" -v nq="${replies[reference]}" \
     'BEGIN {print (q / nq) / (p / np)}')"

out=$(taskset -c 1 "$tool" load 127.0.0.1 15 "$secs" 256)
printf 'limits as shipped, 256 sources flooding: %s replies/s\n' \
  "$(awk -v r="$(sed -n 's/.*replies=\([0-9]*\).*/\1/p' <<<"$out")" -v t="$secs" 'BEGIN {printf "%.0f", r / t}')"
printf 'program RSS: %s KiB before, %s KiB after\n' "$rss_before" "$(rss_kib "${pid[program]}")"
