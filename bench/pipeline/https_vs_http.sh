#!/usr/bin/env bash
# The 25-candidate discovery over HTTPS beside the same discovery over plain HTTP. Copies of the
# fixture site (25 icons, each answering after ICON_MS) sit behind Debian's nginx, which serves
# each copy twice: plain HTTP/1.1 on one port, HTTPS with HTTP/2 on another, with a certificate
# from an authority made here and trusted by pelorid through TLS_EXTRA_CA_FILE. Each discovery
# names a copy not asked for before, so every one opens its connections anew. For each scheme:
# discoveries one at a time, then PARALLEL at once; reported are the wall time, the connections
# nginx saw per discovery (its access log's connection numbers), and pelorid's CPU time per
# discovery.
#
#   bench/pipeline/https_vs_http.sh [BUILD_DIR]   (default build/bench, configured with
#                                                  -DPELORID_BENCH=ON and built)
#
# Environment: SINGLES (default 20), PARALLEL (50), LINKS (25), ICON_MS (300).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/bench}"
binary="$build/src/pelorid/pelorid"
sites_binary="$build/bench/pipeline/fixture_sites"
source bench/lib.sh
require_built "$binary" "$sites_binary"
singles="${SINGLES:-20}"
parallel="${PARALLEL:-50}"
links="${LINKS:-25}"
icon_ms="${ICON_MS:-300}"
warm=5
expected=$((links + 3))

# Copies: a few to warm each scheme up, the single discoveries and the parallel round.
count=$((warm + singles + parallel))
"$sites_binary" "$count" "$links" "$icon_ms" 127.0.0.2 > "$work/ports" &
pids+=($!)
for _ in $(seq 300); do [ "$(wc -l < "$work/ports")" -ge "$count" ] && break; sleep 0.1; done

# The certificate authority and one certificate for the sites' address.
mkdir -p "$work/ca"
cat > "$work/ca/ca.cnf" <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Benchmark Root
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.2
CNF
newkey=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
openssl req -x509 -new "${newkey[@]}" -keyout "$work/ca/root.key" -out "$work/ca/root.pem" \
  -days 7 -config "$work/ca/ca.cnf" -extensions root 2> "$work/ca/log"
openssl req -new "${newkey[@]}" -keyout "$work/ca/site.key" -out "$work/ca/site.csr" \
  -config "$work/ca/ca.cnf" 2>> "$work/ca/log"
openssl x509 -req -in "$work/ca/site.csr" -CA "$work/ca/root.pem" -CAkey "$work/ca/root.key" \
  -CAcreateserial -days 7 -extfile "$work/ca/ca.cnf" -extensions server \
  -out "$work/ca/site.pem" 2>> "$work/ca/log"

# Two nginx listeners per copy; "$work/http" and "$work/https" list the site URLs in order.
# Their ports are picked on the sites' address, all held until all are picked, so that they
# differ from each other and from the sites'.
python3 - "$((2 * count))" > "$work/front-ports" <<'PY'
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.2", 0))
    held.append(s)
print(" ".join(str(s.getsockname()[1]) for s in held))
PY
read -r -a front_ports < "$work/front-ports"
: > "$work/http"
: > "$work/https"
servers=""
i=0
while read -r origin_port; do
  plain="${front_ports[$i]}"
  secure="${front_ports[$((i + 1))]}"
  i=$((i + 2))
  echo "http://127.0.0.2:$plain/" >> "$work/http"
  echo "https://127.0.0.2:$secure/" >> "$work/https"
  servers+="
  upstream o$origin_port { server 127.0.0.2:$origin_port; keepalive 32; }
  server { listen 127.0.0.2:$plain; location / { proxy_pass http://o$origin_port; } }
  server {
    listen 127.0.0.2:$secure ssl http2;
    ssl_certificate $work/ca/site.pem;
    ssl_certificate_key $work/ca/site.key;
    location / { proxy_pass http://o$origin_port; }
  }"
done < "$work/ports"
start_nginx <<CONF
  log_format conn '\$server_port \$connection';
  access_log $work/nginx/connections.log conn;
  proxy_http_version 1.1;
  proxy_set_header Connection "";
  proxy_buffering off;
$servers
CONF
nginx_pid="${pids[-1]}"
last="${front_ports[-1]}"
for _ in $(seq 200); do (echo > "/dev/tcp/127.0.0.2/$last") 2>/dev/null && break; sleep 0.05; done
if ! kill -0 "$nginx_pid" 2>/dev/null || ! (echo > "/dev/tcp/127.0.0.2/$last") 2>/dev/null; then
  echo "nginx did not start" >&2
  cat "$work/nginx/error.log" >&2
  exit 1
fi

reserve_port port
PORT="$port" ADDRESS=127.0.0.1 ALLOW_PRIVATE_NETWORKS=127.0.0.2/32 \
  TLS_EXTRA_CA_FILE="$work/ca/root.pem" "$binary" > "$work/pelorid.log" 2>&1 &
pelorid_pid=$!
pids+=($pelorid_pid)
wait_port "$port"
# CPU time pelorid has used, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$pelorid_pid/stat"; }
ms_per() { python3 -c "print('%.1f' % (($2 - $1) * 1000 / $(getconf CLK_TCK) / $3))"; }
# Connections nginx saw on the listeners of the site URLs in file $1, per site. nginx logs a
# request after answering it: the last lines may trail the answers a little.
connections_per_site() {
  sleep 0.5
  python3 - "$1" "$work/nginx/connections.log" <<'PY'
import sys
ports = {line.strip().rsplit(":", 1)[1].rstrip("/") for line in open(sys.argv[1]) if line.strip()}
seen = {(p, c) for p, c in (l.split() for l in open(sys.argv[2])) if p in ports}
print("%.2f" % (len(seen) / len(ports)))
PY
}

for scheme in http https; do
  head -n "$warm" "$work/$scheme" | python3 bench/pipeline/discover_at_once.py "$port" "$expected" > /dev/null
done
for scheme in http https; do
  echo "== $scheme: $singles discoveries one at a time ($links icons at $icon_ms ms each)"
  sed -n "$((warm + 1)),$((warm + singles))p" "$work/$scheme" > "$work/$scheme.singles"
  before="$(cpu_ticks)"
  while read -r site; do
    echo "$site" | python3 bench/pipeline/discover_at_once.py "$port" "$expected"
  done < "$work/$scheme.singles" > "$work/$scheme.single-results"
  after="$(cpu_ticks)"
  grep -v " 1 with $expected icons" "$work/$scheme.single-results" || true
  # Each line reads "1 discoveries: WALL ms, slowest ...".
  python3 - "$work/$scheme.single-results" <<'PY'
import statistics, sys
walls = sorted(float(l.split()[2]) for l in open(sys.argv[1]) if l.startswith("1 discoveries:"))
print("wall: median %.1f ms, slowest %.1f ms" % (statistics.median(walls), walls[-1]))
PY
  echo "connections per discovery: $(connections_per_site "$work/$scheme.singles")"
  echo "pelorid CPU: $(ms_per "$before" "$after" "$singles") ms per discovery"
done
for scheme in http https; do
  echo "== $scheme: $parallel discoveries at once"
  tail -n "$parallel" "$work/$scheme" > "$work/$scheme.parallel"
  before="$(cpu_ticks)"
  python3 bench/pipeline/discover_at_once.py "$port" "$expected" < "$work/$scheme.parallel"
  after="$(cpu_ticks)"
  echo "connections per discovery: $(connections_per_site "$work/$scheme.parallel")"
  echo "pelorid CPU: $(ms_per "$before" "$after" "$parallel") ms per discovery"
done
echo "machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
