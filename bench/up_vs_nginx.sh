#!/usr/bin/env bash
# Requests per second of pelorid's "/up" against nginx answering `return 200 "OK"` with its
# access log on, both on loopback, measured with wrk in one run; then "/up" latency while
# 10,000 idle keep-alive connections are held open.
#
#   bench/up_vs_nginx.sh [BUILD_DIR]     (default build/release; build it first)
#
# Environment: DURATION (default 10s), CONNECTIONS (default 50), IDLE (default 10000).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-50}"
idle="${IDLE:-10000}"

reserve_port nginx_port
start_nginx <<CONF
  server {
    listen 127.0.0.1:$nginx_port;
    location = /up { default_type text/plain; return 200 "OK"; }
  }
CONF

reserve_port pelorid_port
PORT="$pelorid_port" ADDRESS=127.0.0.1 "$binary" > "$work/pelorid.log" 2>&1 &
pids+=($!)
wait_port "$nginx_port"
wait_port "$pelorid_port"

echo "== /up at $connections connections, $duration each (wrk -t2)"
wrk -t2 -c"$connections" -d"$duration" --latency "http://127.0.0.1:$nginx_port/up" > "$work/wrk-nginx.txt"
wrk -t2 -c"$connections" -d"$duration" --latency "http://127.0.0.1:$pelorid_port/up" > "$work/wrk-pelorid.txt"
n="$(rps < "$work/wrk-nginx.txt")"
p="$(rps < "$work/wrk-pelorid.txt")"
p99() { awk '$1 == "99%" {print $2}'; }
echo "nginx:   $n req/s, p99 $(p99 < "$work/wrk-nginx.txt")"
echo "pelorid: $p req/s, p99 $(p99 < "$work/wrk-pelorid.txt")"
python3 -c "print('ratio pelorid/nginx: %.2f' % ($p / $n))"

echo "== /up latency with $idle idle keep-alive connections held open"
python3 bench/idle_connections.py "$pelorid_port" "$idle" > "$work/idle.txt" &
pids+=($!)
for _ in $(seq 1200); do grep -q '^held' "$work/idle.txt" 2>/dev/null && break; sleep 0.1; done
cat "$work/idle.txt"
wrk -t2 -c"$connections" -d"$duration" --latency "http://127.0.0.1:$pelorid_port/up" > "$work/wrk-idle.txt"
grep -E '^ +99%' "$work/wrk-idle.txt" | sed 's/^ */p99 latency: /'
echo "pelorid: $(rps < "$work/wrk-idle.txt") req/s with idle connections open"
echo "pelorid threads: $(ls /proc/"$(pgrep -f "$binary" | head -1)"/task | wc -l), resident memory: $(awk '/VmRSS/ {print $2, $3}' /proc/"$(pgrep -f "$binary" | head -1)"/status)"
