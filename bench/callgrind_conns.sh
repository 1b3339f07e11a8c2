#!/usr/bin/env bash
# User-space instructions per connection of the program's daytime server and
# of the minimal epoll reference, counted by callgrind (deterministic, so it
# compares across machines and runs), in a private network namespace.
#   bench/callgrind_conns.sh [BUILD_DIR] [CONNS] [IN_FLIGHT...]
# Each server runs under callgrind; its counts are zeroed after a warm-up
# of CONNS/10 connections, then CONNS connections are made at each number in
# flight (default 1 and 50) and the instructions executed meanwhile, on all
# of the server's threads, are divided by CONNS. Kernel work is not counted:
# it is the same system calls for both (compare run_bench.sh for CPU time).
# BW_PROGRAM_SERVER names another build's bw_benchserver (a before/after).
# Needs valgrind (callgrind, callgrind_control).
set -euo pipefail
build=$(realpath "${1:-build}")
conns=${2:-20000}
shift 2 2>/dev/null || shift $#
inflight=("${@:-1 50}")
read -r -a inflight <<<"${inflight[*]}"
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bw_loadgen bw_refserver bw_benchserver >/dev/null
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$build" "$conns" "${inflight[@]}"
fi
ip link set lo up
bin=$build/bin
out=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$out"' EXIT

wait_port() {
  for _ in $(seq 400); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  echo "server on port $1 did not start" >&2
  return 1
}
# The instructions of the last dump of a callgrind run.
last_total() { awk '/^(summary|totals):/ {t = $2} END {print t}' "$(ls -t "$1".* | head -1)"; }

printf '%-10s %9s %14s %10s\n' server inflight instr/conn ratio
declare -A per
for c in "${inflight[@]}"; do
  for s in reference program; do
    port=$([ $s = program ] && echo 13 || echo 14)
    exe=$bin/$([ $s = program ] && echo bw_benchserver || echo bw_refserver)
    [ $s = program ] && exe=${BW_PROGRAM_SERVER:-$exe}
    valgrind --tool=callgrind --separate-threads=no --callgrind-out-file="$out/$s.$c" \
      "$exe" $port >/dev/null 2>&1 &
    vpid=$!
    wait_port $port
    "$bin/bw_loadgen" 127.0.0.1 $port "$c" $((conns / 10)) 20000 >/dev/null
    callgrind_control --zero $vpid >/dev/null 2>&1
    "$bin/bw_loadgen" 127.0.0.1 $port "$c" "$conns" 20000 >/dev/null
    callgrind_control --dump $vpid >/dev/null 2>&1
    kill $vpid; wait $vpid 2>/dev/null || true
    total=$(last_total "$out/$s.$c")
    per[$s]=$(awk -v t="$total" -v n="$conns" 'BEGIN {printf "%.0f", t / n}')
  done
  for s in program reference; do
    printf '%-10s %9s %14s %10s\n' $s "$c" "${per[$s]}" \
      "$(awk -v p="${per[$s]}" -v r="${per[reference]}" 'BEGIN {printf "%.2f", p / r}')"
  done
done
