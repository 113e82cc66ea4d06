#!/usr/bin/env bash
# Whole-service discovery benchmark: pelorid discovers copies of a fixture site whose 25 icons
# each answer after 300 ms, first one site at a time, then 200 sites at once while a light probe
# measures "/up" latency alongside.
#
#   bench/pipeline/service_vs_one.sh [BUILD_DIR]   (default build/bench, configured with
#                                                   -DPELORID_BENCH=ON and built)
#
# Environment: PARALLEL (default 200), LINKS (25), ICON_MS (300).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/bench}"
binary="$build/src/pelorid/pelorid"
sites_binary="$build/bench/pipeline/fixture_sites"
source bench/lib.sh
require_built "$binary" "$sites_binary"
parallel="${PARALLEL:-200}"
links="${LINKS:-25}"
icon_ms="${ICON_MS:-300}"
singles=5

# Sites for the single discoveries, one cold round at once (a fresh process first grows its
# heap and connection tables), and the measured round.
count=$((2 * parallel + singles))
"$sites_binary" "$count" "$links" "$icon_ms" 127.0.0.2 > "$work/ports" &
pids+=($!)
for _ in $(seq 300); do [ "$(wc -l < "$work/ports")" -ge "$count" ] && break; sleep 0.1; done
sed 's|^|http://127.0.0.2:|; s|$|/|' "$work/ports" > "$work/sites"

reserve_port port
PORT="$port" ADDRESS=127.0.0.1 ALLOW_PRIVATE_NETWORKS=127.0.0.2/32 "$binary" > "$work/pelorid.log" 2>&1 &
pelorid_pid=$!
pids+=($pelorid_pid)
# CPU time pelorid has used, in clock ticks (steadier than wall time on a busy machine).
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pelorid_pid/stat"; }
wait_port "$port"
expected=$((links + 3))

echo "== one discovery at a time ($links icons at $icon_ms ms each)"
head -n "$singles" "$work/sites" | while read -r site; do
  echo "$site" | python3 bench/pipeline/discover_at_once.py "$port" "$expected"
done | tee "$work/singles"

echo "== $parallel discoveries of distinct sites at once, first round (cold process)"
sed -n "$((singles + 1)),$((singles + parallel))p" "$work/sites" |
  python3 bench/pipeline/discover_at_once.py "$port" "$expected"

echo "== $parallel more at once, /up probed every 5 ms alongside"
python3 bench/pipeline/up_probe.py "$port" 4 > "$work/probe.txt" &
probe_pid=$!
sleep 0.5
before="$(cpu_ticks)"
tail -n "$parallel" "$work/sites" | python3 bench/pipeline/discover_at_once.py "$port" "$expected"
after="$(cpu_ticks)"
wait "$probe_pid"
cat "$work/probe.txt"
python3 -c "print('pelorid CPU: %.1f ms per discovery' % (($after - $before) * 1000 / $(getconf CLK_TCK) / $parallel))"
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
