#!/usr/bin/env bash
# pelorid under slow and idle clients: 5,000 connections each sending one byte of a request head
# every 10 seconds, plus 10,000 idle keep-alive connections, while "/up" is probed lightly.
# Reports the probe's latency, pelorid's resident memory, and how long after its start the
# server closed each slow connection (the head must arrive within 60 s).
#
#   bench/slow_clients.sh [BUILD_DIR]     (default build/release; build it first)
#
# Environment: SLOW (default 5000), IDLE (default 10000), BYTE_EVERY (seconds, default 10),
# PROBE_SECONDS (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
slow="${SLOW:-5000}"
idle="${IDLE:-10000}"
every="${BYTE_EVERY:-10}"
probe_seconds="${PROBE_SECONDS:-60}"

reserve_port port
PORT="$port" ADDRESS=127.0.0.1 "$binary" > "$work/pelorid.log" 2>&1 &
pelorid_pid=$!
pids+=($pelorid_pid)
wait_port "$port"
rss() { awk '/VmRSS/ {print $2}' "/proc/$pelorid_pid/status"; }
echo "pelorid resident memory at start: $(rss) kB"

python3 bench/idle_connections.py "$port" "$idle" > "$work/idle.txt" &
pids+=($!)
for _ in $(seq 1200); do grep -q '^held' "$work/idle.txt" 2>/dev/null && break; sleep 0.1; done
cat "$work/idle.txt"

python3 bench/slow_clients.py "$port" "$slow" "$every" 120 > "$work/slow.txt" &
slow_pid=$!
pids+=($slow_pid)
for _ in $(seq 1200); do grep -q '^opened' "$work/slow.txt" 2>/dev/null && break; sleep 0.1; done
head -1 "$work/slow.txt"

# Largest resident size seen, sampled every second while the slow clients are connected.
(while kill -0 "$slow_pid" 2>/dev/null; do rss; sleep 1; done | sort -n | tail -1 > "$work/rss-peak.txt") &
sampler=$!
pids+=($sampler)

echo "== /up probed every 5 ms for $probe_seconds s, with $slow slow and $idle idle connections"
python3 bench/pipeline/up_probe.py "$port" "$probe_seconds" 5
wait "$slow_pid"
wait "$sampler" || true
tail -n +2 "$work/slow.txt"
echo "pelorid peak resident memory: $(cat "$work/rss-peak.txt") kB; now: $(rss) kB"
