#!/usr/bin/env bash
# Memory of discoveries under a flood: HOSTILE discoveries at once (default 200) of distinct
# copies ("/?n=N") of a site whose page links 25 icons of 9 MiB each, while ordinary sites (a
# page linking three small icons) are discovered alongside, ORDINARY_PARALLEL at a time, and a
# light probe asks "/up" every 5 ms. Both sites are static files served by Debian's nginx on
# 127.0.0.2. Reports pelorid's peak resident memory (VmHWM) against DISCOVERY_MEMORY_MB plus
# 200 MiB, how many ordinary sites were answered with all their icons, and the probe's p99
# (goal: under 50 ms).
#
#   bench/memory/flood.sh [BUILD_DIR]   (default build/bench, configured with -DPELORID_BENCH=ON
#                                        and built)
#
# Environment: HOSTILE (200), ORDINARY (100), ORDINARY_PARALLEL (10), DISCOVERY_MEMORY_MB (512).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/bench}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
command -v nginx > /dev/null || { echo "nginx is missing: bash scripts/install-deps.sh" >&2; exit 1; }
hostile="${HOSTILE:-200}"
ordinary="${ORDINARY:-100}"
ordinary_parallel="${ORDINARY_PARALLEL:-10}"
budget_mb="${DISCOVERY_MEMORY_MB:-512}"

start_flood_sites 127.0.0.2 127.0.0.2
start_pelorid ALLOW_PRIVATE_NETWORKS=127.0.0.2/32 DISCOVERY_MEMORY_MB="$budget_mb"
port="$pelorid_port"
rss_mib() { awk -v f="$1:" '$1 == f {printf "%.0f", $2 / 1024}' "/proc/$pelorid_pid/status"; }

echo "== $hostile discoveries at once of a site of 25 icons x 9 MiB," \
  "$ordinary ordinary sites alongside ($ordinary_parallel at a time); DISCOVERY_MEMORY_MB=$budget_mb"
echo "  resident before: $(rss_mib VmRSS) MiB"
python3 bench/pipeline/up_probe.py "$port" 6 > "$work/probe.txt" &
probe_pid=$!
python3 bench/memory/flood.py "$port" "127.0.0.2:$hostile_port" "127.0.0.2:$ordinary_port" \
  "$hostile" "$ordinary" "$ordinary_parallel"
wait "$probe_pid"
cat "$work/probe.txt"
peak="$(rss_mib VmHWM)"
echo "  peak resident: $peak MiB (goal: at most $((budget_mb + 200)) MiB)"
echo "  resident after: $(rss_mib VmRSS) MiB"
curl -s "http://127.0.0.1:$port/metrics" | awk '$1 ~ /^pelorid_fetches_total/ {print "  " $0}'
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
