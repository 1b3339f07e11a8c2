#!/usr/bin/env bash
# Measures the program's daytime server against the minimal epoll reference,
# in a private network namespace (its own loopback; nothing leaves the box).
#   bench/run_bench.sh [BUILD_DIR] [CONNS_PER_ROW] [LONG_RUN_CONNS] [CHUNKS]
# Server on core 0, load on core 1. For each number of connections in flight
# the row's connections are made in CHUNKS turns that alternate between the
# two servers, so that a change in the machine's speed during the run (a
# shared VM) weighs on both alike. Prints conn/s, the median of the turns'
# p50 and p99, failures, and the server's CPU per connection (utime+stime
# from /proc/<pid>/stat over its turns); then each server's RSS before and
# after a long run.
set -euo pipefail
build=$(realpath "${1:-build}")
per_row=${2:-100000}
long_run=${3:-1000000}
chunks=${4:-10}
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bw_loadgen bw_refserver bw_benchserver >/dev/null
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$build" "$per_row" "$long_run" "$chunks"
fi
ip link set lo up
bin=$build/bin
hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2)}'; }

wait_port() {
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2; return 1
}

declare -A pid
taskset -c 0 "$bin/bw_benchserver" 13 & pid[program]=$!
taskset -c 0 "$bin/bw_refserver" 14 & pid[reference]=$!
trap 'kill ${pid[program]} ${pid[reference]} 2>/dev/null' EXIT
wait_port 13; wait_port 14
declare -A port=([program]=13 [reference]=14)
servers=(program reference)

printf '%-10s %9s %9s %9s %9s %9s %12s\n' server inflight conn/s p50_us p99_us failed cpu_us/conn
per_chunk=$((per_row / chunks))
for c in 1 50 500; do
  declare -A ticks=() conns=() secs=() failed=() p50s=() p99s=()
  for s in "${servers[@]}"; do
    ticks[$s]=0; conns[$s]=0; secs[$s]=0; failed[$s]=0; p50s[$s]=; p99s[$s]=
  done
  for turn in $(seq "$chunks"); do
    # Alternate which server goes first, too.
    order=("${servers[@]}")
    [ $((turn % 2)) -eq 0 ] && order=(reference program)
    for s in "${order[@]}"; do
      before=$(cpu_ticks "${pid[$s]}")
      out=$(taskset -c 1 "$bin/bw_loadgen" 127.0.0.1 "${port[$s]}" "$c" "$per_chunk" 5000 || true)
      after=$(cpu_ticks "${pid[$s]}")
      eval "$(echo "$out" | tr ' ' '\n' | sed 's/^/r_/')"
      ticks[$s]=$((ticks[$s] + after - before))
      conns[$s]=$((conns[$s] + r_conns))
      secs[$s]=$(awk -v a="${secs[$s]}" -v b="$r_secs" 'BEGIN {print a + b}')
      failed[$s]=$((failed[$s] + r_failures + r_timeouts))
      p50s[$s]+="$r_p50_us "; p99s[$s]+="$r_p99_us "
    done
  done
  for s in "${servers[@]}"; do
    printf '%-10s %9s %9s %9s %9s %9s %12s\n' "$s" "$c" \
      "$(awk -v n="${conns[$s]}" -v t="${secs[$s]}" 'BEGIN {printf "%.0f", n / t}')" \
      "$(echo "${p50s[$s]}" | tr ' ' '\n' | grep . | median)" \
      "$(echo "${p99s[$s]}" | tr ' ' '\n' | grep . | median)" \
      "${failed[$s]}" \
      "$(awk -v t="${ticks[$s]}" -v hz="$hz" -v n="${conns[$s]}" 'BEGIN {printf "%.2f", t * 1e6 / hz / n}')"
  done
  awk -v p="${ticks[program]}" -v r="${ticks[reference]}" -v np="${conns[program]}" \
    -v nr="${conns[reference]}" -v c="$c" \
    'BEGIN {printf "%-10s %9s %52s\n", "ratio", c, sprintf("%.2f", (p / np) / (r / nr))}'
done

echo
printf '%-10s %12s %14s %14s %9s\n' server long_conns rss_before_KiB rss_after_KiB failed
for s in "${servers[@]}"; do
  before=$(rss_kib "${pid[$s]}")
  out=$(taskset -c 1 "$bin/bw_loadgen" 127.0.0.1 "${port[$s]}" 500 "$long_run" 5000 || true)
  eval "$(echo "$out" | tr ' ' '\n' | sed 's/^/r_/')"
  printf '%-10s %12s %14s %14s %9s\n' "$s" "$r_conns" "$before" "$(rss_kib "${pid[$s]}")" \
    "$((r_failures + r_timeouts))"
done
