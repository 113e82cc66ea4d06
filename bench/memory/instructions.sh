#!/usr/bin/env bash
# Instructions per request of the service under callgrind, which counts the same on a busy
# machine as on a quiet one: DISCOVERIES discoveries of distinct fixture sites (LINKS icons
# each, answered at once), then CACHED answers of each cached path: the /icon redirect of one of
# them, a letter icon ("/lettericons/A-64.png") and, where the binary makes them, the ready-made
# icon of that site ("/icon?...&output=png", from the cache of answers). Compares binaries, e.g.
# before and after a change to the allocator's tuning.
#
#   bench/memory/instructions.sh PELORID_BINARY... (fixture_sites from build/bench)
#
# Environment: DISCOVERIES (40), LINKS (5), CACHED (2000).
set -euo pipefail
cd "$(dirname "$0")/../.."
sites_binary="build/bench/bench/pipeline/fixture_sites"
source bench/lib.sh
require_built "$sites_binary" "$@"
command -v valgrind > /dev/null || { echo "valgrind is missing: apt-get install valgrind" >&2; exit 1; }
discoveries="${DISCOVERIES:-40}"
links="${LINKS:-5}"
cached="${CACHED:-2000}"

"$sites_binary" $((discoveries + 1)) "$links" 0 127.0.0.2 > "$work/ports" &
pids+=($!)
for _ in $(seq 300); do [ "$(wc -l < "$work/ports")" -gt "$discoveries" ] && break; sleep 0.1; done

# Total instructions of a callgrind dump.
instructions() { sed -n 's/^summary: \([0-9]*\).*/\1/p' "$1" | head -n 1; }

for binary in "$@"; do
  reserve_port port
  out="$work/callgrind.$port"
  # One render helper (its own process, not counted) for the ready-made icon.
  PORT="$port" ADDRESS=127.0.0.1 ALLOW_PRIVATE_NETWORKS=127.0.0.2/32 RENDER_HELPERS=1 \
    valgrind --tool=callgrind --callgrind-out-file="$out" "$binary" > "$work/pelorid.log" 2>&1 &
  pid=$!
  pids+=($pid)
  for _ in $(seq 600); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  warm="$(head -n 1 "$work/ports")"
  base="http://127.0.0.1:$port"
  # Each path answered once before counting: caches filled, first-use costs paid.
  redirect="/icon?size=32&url=127.0.0.2:$warm"
  letter="/lettericons/A-64.png"
  ready="/icon?size=32&url=127.0.0.2:$warm&output=png"
  paths=(redirect letter)
  curl -sf -o /dev/null "$base$redirect"
  curl -sf -o /dev/null "$base$letter"
  # A binary without ready-made icons redirects instead: that path is left out.
  if [ "$(curl -s -o /dev/null -w '%{content_type}' "$base$ready")" = "image/png" ]; then
    paths+=(ready)
  fi
  callgrind_control -z "$pid" > /dev/null 2>&1
  tail -n +2 "$work/ports" | head -n "$discoveries" | while read -r site; do
    curl -sf -o /dev/null "$base/allicons.json?url=127.0.0.2:$site"
  done
  callgrind_control -d "$pid" > /dev/null 2>&1
  for path in "${paths[@]}"; do
    for _ in $(seq "$cached"); do
      echo "url = \"$base${!path}\""
      echo "output = /dev/null"
    done > "$work/cached.curl"
    curl -s -o /dev/null -K "$work/cached.curl"
    callgrind_control -d "$pid" > /dev/null 2>&1
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  report="$(($(instructions "$out.1") / discoveries)) instructions per discovery ($links icons)"
  dump=2
  for path in "${paths[@]}"; do
    report+=", $(($(instructions "$out.$dump") / cached)) per cached $path"
    dump=$((dump + 1))
  done
  echo "$binary: $report"
done
