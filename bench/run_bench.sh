#!/usr/bin/env bash
# Measures the program's daytime server against the minimal epoll reference,
# in a private network namespace (its own loopback; nothing leaves the box).
#   bench/run_bench.sh [BUILD_DIR] [CONNS_PER_RUN] [LONG_RUN_CONNS]
# Server on core 0, load on core 1. Prints conn/s, p50, p99, server CPU per
# connection (utime+stime from /proc/<pid>/stat) and the server's RSS before
# and after a long run.
set -euo pipefail
build=$(realpath "${1:-build}")
per_run=${2:-100000}
long_run=${3:-1000000}
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bw_loadgen bw_refserver bw_benchserver >/dev/null
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$build" "$per_run" "$long_run"
fi
ip link set lo up
bin=$build/bin
hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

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

printf '%-10s %9s %9s %9s %9s %9s %12s\n' server inflight conn/s p50_us p99_us failed cpu_us/conn
for c in 1 50 500; do
  for s in program reference; do
    before=$(cpu_ticks "${pid[$s]}")
    out=$(taskset -c 1 "$bin/bw_loadgen" 127.0.0.1 "${port[$s]}" "$c" "$per_run" 5000 || true)
    after=$(cpu_ticks "${pid[$s]}")
    eval "$(echo "$out" | tr ' ' '\n' | sed 's/^/r_/')"
    cpu=$(awk -v t=$((after - before)) -v hz="$hz" -v n="$r_conns" 'BEGIN {printf "%.2f", t * 1e6 / hz / n}')
    printf '%-10s %9s %9s %9s %9s %9s %12s\n' "$s" "$c" "$r_rate" "$r_p50_us" "$r_p99_us" \
      "$((r_failures + r_timeouts))" "$cpu"
  done
done

echo
printf '%-10s %12s %14s %14s %9s\n' server long_conns rss_before_KiB rss_after_KiB failed
for s in program reference; do
  before=$(rss_kib "${pid[$s]}")
  out=$(taskset -c 1 "$bin/bw_loadgen" 127.0.0.1 "${port[$s]}" 500 "$long_run" 5000 || true)
  eval "$(echo "$out" | tr ' ' '\n' | sed 's/^/r_/')"
  printf '%-10s %12s %14s %14s %9s\n' "$s" "$r_conns" "$before" "$(rss_kib "${pid[$s]}")" \
    "$((r_failures + r_timeouts))"
done
