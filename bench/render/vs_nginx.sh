#!/usr/bin/env bash
# Requests per second of pelorid answering a ready-made icon ("/icon?url=SITE&size=64&output=
# png") from its cache of answers against nginx sending the same PNG bytes from a file with the
# same Content-Type and Cache-Control, both on loopback with their access logs on, measured with
# wrk in one run. SITE is a fixture site (a page linking a 512 px PNG logo) that nginx serves on
# another loopback port. The goal is a ratio pelorid/nginx of at least 1.5. The comparison runs
# ROUNDS times, nginx and pelorid in turn, and the median ratio counts: on a shared machine one
# run of either may vary by a fifth.
#
#   bench/render/vs_nginx.sh [BUILD_DIR]     (default build/release; build pelorid first)
#
# Environment: DURATION (default 8s), CONNECTIONS (default 50), THREADS (wrk, default 2),
# ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
require_built "$build/src/pelorid/pelorid-render"
read_comparison_load

mkdir -p "$work/site" "$work/answers"
python3 - "$work/site" <<'PY'
import math, struct, sys, zlib
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
# A 512 px logo: a gradient disc with a soft edge on transparency, as a site's large icon is.
size = 512
rows = []
for y in range(size):
    row = bytearray(b"\x00")
    for x in range(size):
        d = math.hypot(x - size / 2, y - size / 2) / (size * 0.45)
        a = max(0.0, min(1.0, (1.0 - d) * 8.0))
        row += bytes((40 + 200 * x // size, 80 + 100 * y // size, 200, int(a * 255)))
    rows.append(bytes(row))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
site = sys.argv[1]
with open(f"{site}/logo.png", "wb") as f:
    f.write(png)
with open(f"{site}/index.html", "w") as f:
    f.write('<!DOCTYPE html><html><head><link rel="icon" href="/logo.png"></head><body></body></html>\n')
PY
chmod -R a+rX "$work/site" "$work/answers"
reserve_port site_port
reserve_port nginx_port
site="127.0.0.1:$site_port"
target="/icon?url=$site&size=64&output=png"
start_nginx <<CONF
  types { text/html html; image/png png; }
  sendfile on;
  server {
    listen 127.0.0.1:$site_port;
    root $work/site;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    location = /icon {
      root $work/answers;
      try_files /ready.png =404;
      default_type image/png;
      add_header Cache-Control "max-age=2592000";
      add_header X-Content-Type-Options nosniff;
    }
  }
CONF
start_pelorid ALLOW_PRIVATE_NETWORKS=127.0.0.1/32 RENDER_HELPERS=2
wait_port "$site_port"
wait_port "$nginx_port"

# The first request discovers the site and renders the logo at 64; nginx gets exactly the bytes.
status="$(curl -s -o "$work/answers/ready.png" -w '%{http_code} %{content_type}' \
  "http://127.0.0.1:$pelorid_port$target")"
if [ "$status" != "200 image/png" ]; then
  echo "pelorid answered \"$status\" for $target:" >&2
  cat "$work/pelorid.log" >&2
  exit 1
fi
chmod a+r "$work/answers/ready.png"
curl -s -o "$work/nginx.png" "http://127.0.0.1:$nginx_port$target" &&
  cmp -s "$work/answers/ready.png" "$work/nginx.png" ||
  { echo "nginx does not serve the same bytes" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
renders() {
  curl -s "http://127.0.0.1:$pelorid_port/metrics" | awk '/^pelorid_renders_total / {print $2}'
}
before="$(renders)"

echo "== $target ($(stat -c %s "$work/answers/ready.png") bytes) at $connections connections, $duration each (wrk -t$threads)"
rounds_against_nginx "$nginx_port" "$pelorid_port" "$target" 1.5
# Every benchmarked request was a hit of the cache of answers: no render beyond the first.
echo "renders during the run: $(( $(renders) - before ))"
