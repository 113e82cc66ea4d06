# Shared set-up of the benchmark scripts; sourced from the repository root after `set -euo
# pipefail`. Gives a temporary folder `$work` (readable by nginx's unprivileged workers), a list
# `pids` of processes killed on exit, and small helpers.

ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# Exits unless every argument is an executable file.
require_built() {
  for b in "$@"; do
    [ -x "$b" ] || { echo "build it first: $b" >&2; exit 1; }
  done
}
# reserve_port VAR: a port on 127.0.0.1 that no test or other benchmark can take while this
# script runs, in $VAR.
. "$(dirname "${BASH_SOURCE[0]}")/../tests/support/ports.sh"
# Waits up to 10 s until something listens on 127.0.0.1 at port $1.
wait_port() { for _ in $(seq 200); do (echo > "/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0; sleep 0.05; done; return 1; }
# start_pelorid [NAME=VALUE...]: $binary listening on 127.0.0.1 at a reserved port,
# $pelorid_port, with the given settings besides; its output goes to "$work/pelorid.log" and its
# process id to $pelorid_pid. Returns once it listens.
start_pelorid() {
  reserve_port pelorid_port
  env PORT="$pelorid_port" ADDRESS=127.0.0.1 "$@" "$binary" > "$work/pelorid.log" 2>&1 &
  pelorid_pid=$!
  pids+=("$pelorid_pid")
  wait_port "$pelorid_port"
}
# Requests per second from wrk's report on standard input.
rps() { awk '/Requests\/sec/ {print $2}'; }
# The load of rounds_against_nginx, read from the environment: DURATION of each run (default
# 8s), CONNECTIONS (50), THREADS of wrk (2) and ROUNDS (3).
read_comparison_load() {
  duration="${DURATION:-8s}"
  connections="${CONNECTIONS:-50}"
  threads="${THREADS:-2}"
  rounds="${ROUNDS:-3}"
}
# rounds_against_nginx NGINX_PORT PELORID_PORT TARGET GOAL: wrk on TARGET at nginx, then at
# pelorid, $rounds times ($threads threads, $connections connections, $duration each), one line
# per round, then the median ratio pelorid/nginx against GOAL: on a shared machine one run of
# either may vary by a fifth, the median of alternating rounds much less.
rounds_against_nginx() {
  local nginx_port="$1" pelorid_port="$2" target="$3" goal="$4" ratios=() round n p ratio
  for round in $(seq "$rounds"); do
    wrk -t"$threads" -c"$connections" -d"$duration" "http://127.0.0.1:$nginx_port$target" > "$work/wrk-nginx.txt"
    wrk -t"$threads" -c"$connections" -d"$duration" "http://127.0.0.1:$pelorid_port$target" > "$work/wrk-pelorid.txt"
    grep -h "Non-2xx\|Socket errors" "$work"/wrk-*.txt >&2 || true
    n="$(rps < "$work/wrk-nginx.txt")"
    p="$(rps < "$work/wrk-pelorid.txt")"
    ratio="$(python3 -c "print('%.2f' % ($p / $n))")"
    ratios+=("$ratio")
    echo "  round $round: nginx $n req/s, pelorid $p req/s, ratio $ratio"
  done
  python3 - "$goal" "${ratios[@]}" <<'PY'
import statistics, sys
goal, ratios = float(sys.argv[1]), [float(r) for r in sys.argv[2:]]
median = statistics.median(ratios)
print('  median ratio pelorid/nginx: %.2f (goal %.2f: %s)' % (median, goal, 'met' if median >= goal else 'NOT met'))
PY
}
# Starts nginx in the background with the inside of its `http` block read from standard input,
# after what every comparison shares: one worker per core, the access log on as pelorid's is,
# keep-alive connections held for the whole run. Files go to "$work/nginx".
start_nginx() {
  mkdir -p "$work/nginx"
  {
    cat <<CONF
worker_processes $(nproc);
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 20000; }
http {
  access_log $work/nginx/access.log;
  keepalive_requests 1000000;
  keepalive_timeout 3600s;
CONF
    cat
    echo "}"
  } > "$work/nginx/nginx.conf"
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  pids+=($!)
}
# start_flood_sites HOSTILE_ADDRESS ORDINARY_ADDRESS: the two sites of bench/memory/make_sites.py
# served by nginx, each on a loopback address of its own, at ports $hostile_port and
# $ordinary_port: the hostile page of 25 icons of 9 MiB at every path ("/?n=N" makes distinct
# sites of it), and the ordinary page of three small icons at every "/site/N/". Returns once the
# ordinary site answers.
start_flood_sites() {
  python3 bench/memory/make_sites.py "$work/hostile" "$work/ordinary"
  reserve_port hostile_port
  reserve_port ordinary_port
  start_nginx <<CONF
  server {
    listen $1:$hostile_port;
    root $work/hostile;
    location / { try_files \$uri /index.html; }
  }
  server {
    listen $2:$ordinary_port;
    root $work/ordinary;
    location /site/ { try_files /page.html =404; }
  }
CONF
  for _ in $(seq 100); do
    curl -sf -o /dev/null "http://$2:$ordinary_port/icons/16.png" && return 0
    sleep 0.1
  done
  echo "nginx does not serve the ordinary site" >&2
  return 1
}
