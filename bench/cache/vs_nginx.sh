#!/usr/bin/env bash
# Requests per second of pelorid answering from its result cache against nginx serving the
# same answers, both on loopback with their access logs on, measured with wrk in one run:
#   - "/allicons.json?url=SITE": pelorid's cached icon list against nginx sending the very same
#     JSON bytes from a file with the same Content-Type;
#   - "/icon?url=SITE&size=180": pelorid's cached best-icon redirect against nginx's
#     `return 302` to the same location.
# SITE is a fixture site with five icon links that nginx serves on another loopback port.
# The goals are a ratio pelorid/nginx of at least 0.5 for the icon list and 0.8 for the redirect.
# Each comparison runs ROUNDS times, nginx and pelorid in turn, and the median ratio counts: on
# a shared machine one run of either may vary by a fifth.
#
#   bench/cache/vs_nginx.sh [BUILD_DIR]     (default build/release; build pelorid first)
#
# Environment: DURATION (default 8s), CONNECTIONS (default 50), THREADS (wrk, default 2),
# ROUNDS (default 3).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
binary="$build/src/pelorid/pelorid"
source bench/lib.sh
require_built "$binary"
read_comparison_load

# The fixture site: a home page linking five real icons (four PNGs and an ICO holding two PNG
# entries); the default path "/apple-touch-icon-precomposed.png" is missing (404).
mkdir -p "$work/site" "$work/answers"
python3 - "$work/site" <<'PY'
import struct, sys, zlib

def png(size, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\x00" + bytes(rgb + (255,)) * size
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * size, 9)) + chunk(b"IEND", b""))

def ico(images):
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, body in images:
        edge = 0 if size == 256 else size
        entries += struct.pack("<BBBBHHII", edge, edge, 0, 0, 1, 32, len(body), offset + len(data))
        data += body
    return head + entries + data

site = sys.argv[1]
files = {
    "icon-16.png": png(16, (0xEF, 0xC2, 0x5D)),
    "icon-32.png": png(32, (0xEF, 0xC2, 0x5D)),
    "icon-192.png": png(192, (0x20, 0x80, 0xE0)),
    "apple-touch-icon.png": png(180, (0x20, 0x80, 0xE0)),
    "favicon.ico": ico([(16, png(16, (0xEF, 0xC2, 0x5D))), (48, png(48, (0xEF, 0xC2, 0x5D)))]),
}
for name, body in files.items():
    with open(f"{site}/{name}", "wb") as f:
        f.write(body)
with open(f"{site}/index.html", "w") as f:
    f.write("""<!DOCTYPE html>
<html><head><title>Fixture site</title>
<link rel="icon" type="image/png" sizes="16x16" href="/icon-16.png">
<link rel="icon" type="image/png" sizes="32x32" href="/icon-32.png">
<link rel="icon" type="image/png" sizes="192x192" href="/icon-192.png">
<link rel="apple-touch-icon" href="/apple-touch-icon.png">
<link rel="shortcut icon" href="/favicon.ico">
</head><body>Fixture site</body></html>
""")
PY
chmod -R a+rX "$work/site" "$work/answers"

reserve_port site_port
reserve_port nginx_port
site="127.0.0.1:$site_port"
allicons="/allicons.json?url=$site"
icon="/icon?url=$site&size=180"
# The best icon for 180: the smallest of at least 180 pixels. pelorid must agree (checked below).
location="http://$site/apple-touch-icon.png"

start_nginx <<CONF
  types { text/html html; image/png png; image/x-icon ico; }
  sendfile on;
  server {
    listen 127.0.0.1:$site_port;
    root $work/site;
  }
  server {
    listen 127.0.0.1:$nginx_port;
    location = /allicons.json {
      root $work/answers;
      default_type application/json;
      add_header Cache-Control "max-age=2592000";
    }
    location = /icon {
      add_header Cache-Control "max-age=2592000";
      return 302 $location;
    }
  }
CONF

start_pelorid ALLOW_PRIVATE_NETWORKS=127.0.0.1/32
wait_port "$site_port"
wait_port "$nginx_port"

# Warm pelorid's cache: the first request runs the one discovery; nginx gets its exact answer.
status="$(curl -s -o "$work/answers/allicons.json" -w '%{http_code} %{content_type}' \
  "http://127.0.0.1:$pelorid_port$allicons")"
if [ "$status" != "200 application/json" ] || ! grep -q '"icons":\[{' "$work/answers/allicons.json"; then
  echo "pelorid answered \"$status\" for $allicons:" >&2
  cat "$work/answers/allicons.json" "$work/pelorid.log" >&2
  exit 1
fi
chmod a+r "$work/answers/allicons.json"
redirect="$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "http://127.0.0.1:$pelorid_port$icon")"
if [ "$redirect" != "302 $location" ]; then
  echo "pelorid answered \"$redirect\" for $icon, expected \"302 $location\"" >&2
  exit 1
fi
discoveries="$(grep -c "GET http://$site/\\? " "$work/pelorid.log" || true)"
[ "$discoveries" = 1 ] || { echo "expected one discovery, the fetch log shows $discoveries" >&2; exit 1; }

[ "$(curl -s -o "$work/nginx.json" -w '%{content_type}' "http://127.0.0.1:$nginx_port$allicons")" = application/json ] &&
  cmp -s "$work/answers/allicons.json" "$work/nginx.json" ||
  { echo "nginx does not serve the same JSON bytes" >&2; cat "$work/nginx/error.log" >&2; exit 1; }
[ "$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "http://127.0.0.1:$nginx_port$icon")" = "302 $location" ] ||
  { echo "nginx does not redirect to $location" >&2; exit 1; }

echo "== cached answers for $site at $connections connections, $duration each (wrk -t$threads)"
echo "   icon list: $(grep -o '"sha1sum"' "$work/answers/allicons.json" | wc -l) icons, $(stat -c %s "$work/answers/allicons.json") bytes of JSON; redirect: $location"
for target in "$allicons" "$icon"; do
  name="${target%%\?*}"
  goal=0.5
  [ "$name" = /icon ] && goal=0.8
  echo "$name"
  rounds_against_nginx "$nginx_port" "$pelorid_port" "$target" "$goal"
done
# Every benchmarked request was a cache hit: still the one discovery of the warm-up.
discoveries="$(grep -c "GET http://$site/\\? " "$work/pelorid.log" || true)"
echo "discoveries during the run: $((discoveries - 1))"
