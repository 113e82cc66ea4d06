#!/usr/bin/env bash
# Several pelorid instances sharing their results through one Redis (Debian's redis-server, no
# persistence), all on loopback:
#   1. Requests per second of "/allicons.json?url=SITE" answered from Redis by an instance that
#      keeps nothing in memory (CACHE_SIZE_MB=0), as a ratio to an instance answering from its
#      own memory (wrk, one instance at a time).
#   2. Discoveries per site when every instance is asked for each of many uncached sites at the
#      same moment, counted in the instances' fetch logs (goal: exactly 1 for every site).
# The sites are copies of the fixture site of the discovery benchmarks on 127.0.0.2, each
# linking LINKS icons that answer after ICON_MS.
#
#   bench/cache/redis_shared.sh [BUILD_DIR]   (default build/bench, configured with
#                                              -DPELORID_BENCH=ON and built)
#
# Environment: INSTANCES (default 3), SITES (200), LINKS (5), ICON_MS (50), DURATION (8s),
# CONNECTIONS (50), THREADS (wrk, 2).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/bench}"
binary="$build/src/pelorid/pelorid"
sites_binary="$build/bench/pipeline/fixture_sites"
source bench/lib.sh
require_built "$binary" "$sites_binary"
instances="${INSTANCES:-3}"
sites="${SITES:-200}"
links="${LINKS:-5}"
icon_ms="${ICON_MS:-50}"
duration="${DURATION:-8s}"
connections="${CONNECTIONS:-50}"
threads="${THREADS:-2}"
[ "$instances" -ge 2 ] || { echo "INSTANCES must be at least 2" >&2; exit 1; }
command -v redis-server > /dev/null || { echo "redis-server is missing: bash scripts/install-deps.sh" >&2; exit 1; }

reserve_port redis_port
mkdir -p "$work/redis"
redis-server --port "$redis_port" --bind 127.0.0.1 --dir "$work/redis" --save "" \
  --appendonly no --logfile "$work/redis/redis.log" --daemonize no &
pids+=($!)

"$sites_binary" $((sites + 1)) "$links" "$icon_ms" 127.0.0.2 > "$work/ports" &
pids+=($!)
for _ in $(seq 300); do [ "$(wc -l < "$work/ports")" -gt "$sites" ] && break; sleep 0.1; done
[ "$(wc -l < "$work/ports")" -gt "$sites" ] || { echo "the fixture sites did not start" >&2; exit 1; }
wait_port "$redis_port"

# Instance 1 keeps its results in memory as usual; the others keep nothing there, so that each
# of their answers comes from Redis.
ports=()
for i in $(seq "$instances"); do
  reserve_port port
  size=0
  [ "$i" = 1 ] && size=32
  PORT="$port" ADDRESS=127.0.0.1 ALLOW_PRIVATE_NETWORKS=127.0.0.2/32 CACHE_SIZE_MB="$size" \
    REDIS_URL="redis://127.0.0.1:$redis_port/0" "$binary" > "$work/pelorid-$i.log" 2>&1 &
  pids+=($!)
  ports+=("$port")
done
for port in "${ports[@]}"; do wait_port "$port"; done

# Page fetches of the site at 127.0.0.2:$1 in every instance's fetch log: its discoveries.
discoveries() { cat "$work"/pelorid-*.log | grep -c "GET http://127.0.0.2:$1/\\? " || true; }
expected=$((links + 3))  # the links and the three default paths, which the sites answer too

site_port="$(head -n 1 "$work/ports")"
target="/allicons.json?url=127.0.0.2:$site_port"
memory="http://127.0.0.1:${ports[0]}$target"
shared="http://127.0.0.1:${ports[1]}$target"
curl -sf -o "$work/memory.json" "$memory"
curl -sf -o "$work/shared.json" "$shared"
icons="$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["icons"]))' "$work/memory.json")"
[ "$icons" = "$expected" ] || { echo "expected $expected icons, got $icons" >&2; exit 1; }
cmp -s "$work/memory.json" "$work/shared.json" || { echo "the instances answer differently" >&2; exit 1; }
[ "$(discoveries "$site_port")" = 1 ] || { echo "the warm-up discovered $(discoveries "$site_port") times" >&2; exit 1; }

key="$(redis-cli -p "$redis_port" --raw keys 'pelorid:v2:icons:*' | head -n 1)"
echo "== one site's icon list: $expected icons, $(stat -c %s "$work/memory.json") bytes of JSON," \
  "$(redis-cli -p "$redis_port" strlen "$key") bytes stored in Redis;" \
  "$connections connections, $duration each (wrk -t$threads)"
wrk -t"$threads" -c"$connections" -d"$duration" "$memory" > "$work/wrk-memory.txt"
wrk -t"$threads" -c"$connections" -d"$duration" "$shared" > "$work/wrk-shared.txt"
grep -h "Non-2xx\|Socket errors" "$work"/wrk-*.txt >&2 || true
m="$(rps < "$work/wrk-memory.txt")"
s="$(rps < "$work/wrk-shared.txt")"
echo "  from the instance's memory:       $m req/s"
echo "  from Redis (CACHE_SIZE_MB=0):     $s req/s"
python3 -c "print('  ratio Redis/memory: %.2f' % ($s / $m))"
errors="$(curl -s "http://127.0.0.1:${ports[1]}/metrics" | awk '$1 == "pelorid_redis_errors_total" {print $2}')"
echo "  discoveries during the run: $(($(discoveries "$site_port") - 1)); Redis errors of the Redis-only instance: $errors"

echo "== $sites uncached sites, each asked of all $instances instances at the same moment"
tail -n "$sites" "$work/ports" > "$work/many"
python3 - "$expected" "$work/many" "${ports[@]}" <<'PY'
import json, sys, threading, time, urllib.request

expected, sites_file, ports = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
sites = [line.strip() for line in open(sites_file) if line.strip()]
asks = [(site, port) for site in sites for port in ports]
results = [None] * len(asks)
gate = threading.Barrier(len(asks) + 1)

def ask(i, site, port):
    url = f"http://127.0.0.1:{port}/allicons.json?url=127.0.0.2:{site}"
    gate.wait()
    try:
        with urllib.request.urlopen(url, timeout=120) as answer:
            results[i] = len(json.load(answer)["icons"])
    except Exception as e:  # noqa: BLE001 - any failure counts as a wrong answer
        results[i] = f"error: {e}"

threads = [threading.Thread(target=ask, args=(i, s, p)) for i, (s, p) in enumerate(asks)]
for t in threads:
    t.start()
gate.wait()
begin = time.monotonic()
for t in threads:
    t.join()
good = sum(1 for r in results if r == expected)
print(f"  {len(asks)} requests in {time.monotonic() - begin:.2f} s, {good} answered with {expected} icons")
bad = [r for r in results if r != expected]
if bad:
    print("  unexpected answers:", bad[:5])
PY
once=0; never=0; more=0; most=0
while read -r port; do
  n="$(discoveries "$port")"
  if [ "$n" = 1 ]; then once=$((once + 1)); elif [ "$n" = 0 ]; then never=$((never + 1)); else more=$((more + 1)); fi
  [ "$n" -gt "$most" ] && most="$n"
done < "$work/many"
echo "  discoveries per site: exactly 1 for $once of $sites sites, more for $more (at most $most), none for $never"
for i in $(seq "$instances"); do
  curl -s "http://127.0.0.1:${ports[$((i - 1))]}/metrics" |
    awk -v i="$i" '$1 == "pelorid_redis_errors_total" {print "  instance " i ": " $2 " Redis errors"}'
done
grep -h "ERR: shared cache" "$work"/pelorid-*.log | head -n 3 || true
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
