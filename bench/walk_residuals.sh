#!/usr/bin/env bash
# Residuals of the program's own walk: the real bellwarden, headless, with
# the clock stand-in (slews taken up at the kernel's 500 ppm), against daytime
# servers whose clocks are off by fractions spread over a second, on
# loopback and behind relays that delay each direction (25 ms each way; 5 ms
# out and 45 ms back; 25 ms each way give or take 10 ms, drawn anew for
# each connection), and servers that say more than whole seconds: NIST's
# line with its time code sent 50 ms ahead (msADV 50.0), and ISO 8601 with
# milliseconds. Everything runs in a private user and network namespace,
# where no clock can be changed.
#   bench/walk_residuals.sh [BUILD_DIR]
# Per path: the median and worst |residual| after the first walk (the
# program's clock minus the server's, where the stand-in's log says the
# correction ends), the largest "±" the history gave, in how many runs the
# residual lay outside the "±" that run showed, the most connections
# of a first walk, the median and most of the confirming walk a minute
# later (a first walk that ended wide needs more to confirm), the closest
# spacing of two connections to one server, and the longest first walk.
set -euo pipefail
build=$(realpath "${1:-build}")
if [ -z "${BW_BENCH_IN_NS:-}" ]; then
  cmake --build "$build" --target bellwarden bw_delay_relay daytime_tool bw_clockshim >/dev/null
  exec unshare -Urn env BW_BENCH_IN_NS=1 bash "$0" "$build"
fi
ip link set lo up
bin=$build/bin
export TZ=UTC
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM
offsets=(0 97 203 311 370 456 -589 -702 -815 -938)
# name, out and back delay (ms), jitter (ms), the server's form
paths=("loopback 0 0 0 whole" "25ms-each-way 25 25 0 whole" "5ms-out-45ms-back 5 45 0 whole"
  "25+-10ms-each-way 25 25 10 whole" "nist-msadv-50 0 0 0 nist" "iso-milliseconds 0 0 0 iso")
only=${BW_BENCH_PATHS:-}
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
out=$(mktemp -d)

printf '%-18s %9s %8s %8s %5s %6s %8s %10s %7s\n' path median_ms worst_ms pm_ms over first confirm spacing_s secs
for p in "${paths[@]}"; do
  read -r name outms backms jitterms form <<<"$p"
  [ -n "$only" ] && [[ " $only " != *" $name "* ]] && continue
  run=(); servers=()
  for i in "${!offsets[@]}"; do
    ms=${offsets[$i]}
    dir=$out/$name.$i; mkdir -p "$dir/home/.config" "$dir/run"; chmod 700 "$dir/run"
    srv=127.0.$((10 + i)).1; target=$srv
    case $form in
    whole) shift=$ms; format= ;;
    # The time code is the server's clock plus its advance of 50 ms.
    nist) shift=$((ms + 50)); format=':!\n%J %y-%m-%d %H:%M:%S 00 0 0  50.0 UTC(NIST) *\n' ;;
    iso) shift=$ms; format=':!%Y-%m-%dT%H:%M:%S.%fZ\n' ;;
    esac
    "$bin/daytime_tool" serve "$srv" 13 "now$(awk -v m="$shift" 'BEGIN { printf "%+.3f", m / 1000 }')$format" \
      "$dir/served" >/dev/null 2>&1 &
    servers+=($!); pids+=($!)
    if [ "$outms$backms" != 00 ]; then
      target=127.0.$((10 + i)).2
      "$bin/bw_delay_relay" "$target" 13 "$srv" 13 "$outms" "$backms" "$jitterms" >/dev/null 2>&1 &
      servers+=($!); pids+=($!)
    fi
    printf '[Options]\nActAsServer=0\nActAsClient=1\nFrequency=1\nNumberOfServers=1\nServer0=%s\n' \
      "$target" >"$dir/home/.config/bellwarden.ini"
    : >"$dir/served"; : >"$dir/clock"
  done
  sleep 0.5
  for i in "${!offsets[@]}"; do
    dir=$out/$name.$i
    HOME=$dir/home XDG_CONFIG_HOME=$dir/home/.config XDG_RUNTIME_DIR=$dir/run \
      LD_PRELOAD=$bin/libbw_clockshim.so BW_CLOCKSHIM_LOG=$dir/clock BW_CLOCKSHIM_SLEW_PPM=500 \
      "$bin/bellwarden" >"$dir/out" 2>"$dir/err" &
    run+=($!); pids+=($!)
    sleep 0.3 # so the walks do not all start together on a small machine
  done
  # Two walks each: the first, and the confirming one a minute after it
  # started. What the first walk did is read as its history line appears.
  for _ in $(seq 600); do
    left=0
    for i in "${!offsets[@]}"; do
      dir=$out/$name.$i; h=$dir/home/.local/state/bellwarden/history.log
      n=0; [ -f "$h" ] && n=$(wc -l <"$h")
      if [ "$n" -ge 1 ] && [ ! -f "$dir/first" ]; then
        echo "$(wc -l <"$dir/served") $(wc -l <"$dir/clock")" >"$dir/first"
      fi
      [ "$n" -ge 2 ] || left=$((left + 1))
    done
    [ "$left" -eq 0 ] && break
    sleep 0.25
  done
  kill "${run[@]}" "${servers[@]}" 2>/dev/null || true
  wait "${run[@]}" "${servers[@]}" 2>/dev/null || true
  rows=$out/$name.rows; : >"$rows"
  for i in "${!offsets[@]}"; do
    dir=$out/$name.$i; h=$dir/home/.local/state/bellwarden/history.log
    read -r conns1 clock1 <"$dir/first"
    total=$(wc -l <"$dir/served")
    # Where the first walk's correction ends (0: left alone), minus the server's offset.
    end=0; [ "$clock1" -ge 1 ] && end=$(awk -v n="$clock1" 'NR == n { print $3 }' "$dir/clock")
    pm=$(sed -n '1s/.*±\([0-9]*\) ms.*/\1/p' "$h"); [ -n "$pm" ] || pm=-
    spacing=$(awk 'NR > 1 { d = $2 - last; if (min == "" || d < min) min = d } { last = $2 } END { print min }' "$dir/served")
    secs=$(awk -v n="$conns1" 'NR == 1 { a = $2 } NR == n { b = $2 } END { print b - a }' "$dir/served")
    awk -v o="${offsets[$i]}" -v e="$end" -v pm="$pm" -v c1="$conns1" -v c2=$((total - conns1)) \
      -v sp="$spacing" -v s="$secs" 'BEGIN { r = e * 1000 - o; printf "%d %.2f %s %d %d %s %s\n", o, r, pm, c1, c2, sp, s }' >>"$rows"
  done
  [ -n "${BW_BENCH_VERBOSE:-}" ] && sed "s/^/  $name: /" "$rows"
  read -r median worst < <(awk '{ print ($2 < 0 ? -$2 : $2) }' "$rows" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f %.2f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[NR] }')
  c2median=$(awk '{ print $5 }' "$rows" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  awk -v name="$name" -v median="$median" -v worst="$worst" -v c2median="$c2median" '
    { if ($3 != "-" && $3 + 0 > pm) pm = $3 + 0; if ($4 > c1) c1 = $4; if ($5 > c2) c2 = $5
      if (sp == "" || $6 < sp) sp = $6; if ($7 > secs) secs = $7
      r = $2 < 0 ? -$2 : $2; if ($3 == "-" ? r > 500 : r > $3 + 0.5) over++ }
    END { printf "%-18s %9.2f %8.2f %8d %5d %6d %8s %10.3f %7.1f\n", name, median, worst, pm, over, c1,
            c2median "/" c2, sp, secs }' "$rows"
done
[ -n "${BW_BENCH_KEEP:-}" ] && echo "runs in $out" || rm -rf "$out"
