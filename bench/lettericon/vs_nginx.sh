#!/usr/bin/env bash
# Requests per second of pelorid serving "/lettericons/M-144-EFC25D.png" from its render cache
# against nginx serving the same PNG bytes from a file, both on loopback with their access logs
# on, measured with wrk in one run. The goal is a ratio pelorid/nginx of at least 0.7.
#
#   bench/lettericon/vs_nginx.sh [BUILD_DIR]     (default build/release; build pelorid first)
#
# Environment: DURATION (default 10s), CONNECTIONS (default 50), THREADS (wrk, default 2).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
duration="${DURATION:-10s}"
connections="${CONNECTIONS:-50}"
threads="${THREADS:-2}"
icon="/lettericons/M-144-EFC25D.png"

reserve_port pelorid_port
PORT="$pelorid_port" ADDRESS=127.0.0.1 "$binary" > "$work/pelorid.log" 2>&1 &
pids+=($!)
wait_port "$pelorid_port"

# The first request renders the icon and fills the cache; nginx gets exactly these bytes.
mkdir -p "$work/www/lettericons"
status="$(curl -s -o "$work/www$icon" -w '%{http_code} %{content_type}' "http://127.0.0.1:$pelorid_port$icon")"
if [ "$status" != "200 image/png" ]; then
  echo "pelorid answered \"$status\" for $icon; is the letter-icon route wired?" >&2
  exit 1
fi
chmod -R a+rX "$work/www"

reserve_port nginx_port
start_nginx <<CONF
  types { image/png png; }
  sendfile on;
  server {
    listen 127.0.0.1:$nginx_port;
    location /lettericons/ {
      root $work/www;
      add_header Cache-Control "max-age=31536000";
    }
  }
CONF
wait_port "$nginx_port"
curl -s -o "$work/nginx.png" "http://127.0.0.1:$nginx_port$icon" && cmp -s "$work/www$icon" "$work/nginx.png" ||
  { echo "nginx does not serve the same bytes" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

echo "== $icon ($(stat -c %s "$work/www$icon") bytes) at $connections connections, $duration each (wrk -t$threads)"
wrk -t"$threads" -c"$connections" -d"$duration" "http://127.0.0.1:$nginx_port$icon" > "$work/wrk-nginx.txt"
wrk -t"$threads" -c"$connections" -d"$duration" "http://127.0.0.1:$pelorid_port$icon" > "$work/wrk-pelorid.txt"
n="$(rps < "$work/wrk-nginx.txt")"
p="$(rps < "$work/wrk-pelorid.txt")"
grep -h "Non-2xx" "$work"/wrk-*.txt >&2 || true
echo "nginx:   $n req/s"
echo "pelorid: $p req/s"
python3 -c "r = $p / $n; print('ratio pelorid/nginx: %.2f (goal 0.70: %s)' % (r, 'met' if r >= 0.7 else 'NOT met'))"
