#!/usr/bin/env bash
# Residuals of the offset estimator against daytime servers whose clocks are
# off by fractions of a second, on loopback and behind relays that delay
# each direction (25 ms each way; 5 ms out and 45 ms back). Everything runs
# in a private network namespace; no clock is changed: each server's offset
# is known, and the residual is the estimate minus it.
#   bench/residuals.sh [BUILD_DIR]
# Per path: the median and worst |residual|, the largest bound, the
# connections used (most), the closest spacing of two connections and the
# longest refinement.
set -euo pipefail
build=$(realpath "${1:-build}")
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bw_estimate_probe bw_delay_relay daytime_tool >/dev/null
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$build"
fi
ip link set lo up
bin=$build/bin
export TZ=UTC
offsets=(0 137 274 370 411 548 685 822 959 -370)
paths=("loopback 0 0" "25ms-each-way 25 25" "5ms-out-45ms-back 5 45")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
out=$(mktemp -d)

port=2000
for i in "${!offsets[@]}"; do
  ms=${offsets[$i]}
  "$bin/daytime_tool" serve 127.0.0.1 $((port + i)) "now$(awk -v m="$ms" 'BEGIN { printf "%+.3f", m / 1000 }')" &
  pids+=($!)
done
sleep 0.3

printf '%-18s %8s %8s %8s %6s %10s %8s\n' path median_ms worst_ms bound_ms conns spacing_s secs
relays=0
for p in "${paths[@]}"; do
  read -r name outms backms <<<"$p"
  rel=(); probes=(); base=$port
  if [ "$name" != loopback ]; then
    relays=$((relays + 1)); base=$((port + 100 * relays))
    for i in "${!offsets[@]}"; do
      "$bin/bw_delay_relay" 127.0.0.1 $((base + i)) 127.0.0.1 $((port + i)) "$outms" "$backms" &
      rel+=($!); pids+=($!)
    done
    sleep 0.3
  fi
  for i in "${!offsets[@]}"; do
    "$bin/bw_estimate_probe" 127.0.0.1 $((base + i)) "${offsets[$i]}" >"$out/$name.$i" &
    probes+=($!)
  done
  wait "${probes[@]}"
  [ ${#rel[@]} -gt 0 ] && kill "${rel[@]}" 2>/dev/null || true
  cat "$out/$name".* >"$out/$name.all"
  read -r median worst < <(awk '{ print ($2 < 0 ? -$2 : $2) }' "$out/$name.all" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f %.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }')
  awk -v name="$name" -v median="$median" -v worst="$worst" '
    { if ($4 > bound) bound = $4; if ($6 > conns) conns = $6
      if (spacing == "" || $7 < spacing) spacing = $7; if ($8 > secs) secs = $8
      if ($9 != "converged") odd = odd " " $9 }
    END { printf "%-18s %8.2f %8.2f %8.2f %6d %10.3f %8.1f%s\n", name, median, worst, bound, conns, spacing, secs, odd }' \
    "$out/$name.all"
done
[ -n "${BW_BENCH_KEEP:-}" ] && echo "rows in $out" || rm -rf "$out"
