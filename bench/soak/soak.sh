#!/usr/bin/env bash
# Soak: pelorid with a Redis and the site limit, for DURATION, under cached, cold, hostile (the
# 25 x 9 MiB site of the flood benchmark) and slow clients at once, while Redis is killed and
# started again every REDIS_RESTART. Every REPORT it prints resident memory, open descriptors,
# "/up" latency and the answers so far; at the end the 5xx other than the limits' own (goal:
# none) and whether memory and descriptors stayed flat after warm-up. Sites are static files
# served by Debian's nginx on 127.0.0.2 (hostile) and 127.0.0.3 (ordinary).
#
#   bench/soak/soak.sh [BUILD_DIR]   (default build/bench, configured with -DPELORID_BENCH=ON
#                                     and built)
#
# Environment: DURATION (seconds, default 1200), REDIS_RESTART (180), REPORT (30),
# SITE_DISCOVERIES_PER_MINUTE (120), DISCOVERY_MEMORY_MB (512).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/bench}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
for tool in nginx redis-server; do
  command -v "$tool" > /dev/null || { echo "$tool is missing: bash scripts/install-deps.sh" >&2; exit 1; }
done
duration="${DURATION:-1200}"
restart_every="${REDIS_RESTART:-180}"
report="${REPORT:-30}"

start_flood_sites 127.0.0.2 127.0.0.3

reserve_port redis_port
mkdir -p "$work/redis"
redis_pid=""
start_redis() {
  redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work/redis" --save "" \
    --appendonly no --logfile "$work/redis/redis.log" --daemonize no &
  redis_pid=$!
  pids+=($redis_pid)
}
start_redis
wait_port "$redis_port"

start_pelorid ALLOW_PRIVATE_NETWORKS=127.0.0.2/31 REDIS_URL="redis://127.0.0.1:$redis_port/0" \
  SITE_DISCOVERIES_PER_MINUTE="${SITE_DISCOVERIES_PER_MINUTE:-120}" \
  DISCOVERY_MEMORY_MB="${DISCOVERY_MEMORY_MB:-512}"
port="$pelorid_port"

echo "== soak for $duration s: cached, cold, hostile and slow clients; Redis restarted every" \
  "$restart_every s"
python3 bench/soak/soak.py "$port" "$pelorid_pid" "127.0.0.2:$hostile_port" \
  "127.0.0.3:$ordinary_port" "$duration" "$report" &
clients_pid=$!
pids+=($clients_pid)
# Meanwhile Redis goes away as in a crash, and comes back empty, every few minutes.
next_restart=$((SECONDS + restart_every))
while kill -0 "$clients_pid" 2>/dev/null; do
  sleep 1
  if [ "$SECONDS" -ge "$next_restart" ]; then
    kill -9 "$redis_pid" 2>/dev/null || true
    wait "$redis_pid" 2>/dev/null || true
    sleep 2
    start_redis
    echo "  ($(date +%T) Redis restarted)"
    next_restart=$((SECONDS + restart_every))
  fi
done
wait "$clients_pid"
curl -s "http://127.0.0.1:$port/metrics" |
  awk '$1 ~ /^(pelorid_fetches_total|pelorid_redis_errors_total)/ {print "  " $0}'
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
