#!/usr/bin/env python3
"""Asks pelorid at 127.0.0.1:PORT for /allicons.json of every site URL given on standard input,
all at once (one thread each), and prints the wall time, the slowest answer and how many
answers held the expected number of icons."""
import json
import sys
import threading
import time
import urllib.parse
import urllib.request

port, expected = int(sys.argv[1]), int(sys.argv[2])
sites = [line.strip() for line in sys.stdin if line.strip()]
results = [None] * len(sites)
start_gate = threading.Barrier(len(sites) + 1)


def ask(i, site):
    url = f"http://127.0.0.1:{port}/allicons.json?url={urllib.parse.quote(site, safe='')}"
    start_gate.wait()
    begin = time.monotonic()
    try:
        with urllib.request.urlopen(url, timeout=60) as answer:
            icons = len(json.load(answer)["icons"])
    except Exception as e:  # noqa: BLE001 - any failure counts as a wrong answer
        icons = f"error: {e}"
    results[i] = (time.monotonic() - begin, icons)


threads = [threading.Thread(target=ask, args=(i, s)) for i, s in enumerate(sites)]
for t in threads:
    t.start()
start_gate.wait()
begin = time.monotonic()
for t in threads:
    t.join()
wall = time.monotonic() - begin
good = sum(1 for _, icons in results if icons == expected)
print(f"{len(sites)} discoveries: {wall * 1e3:.1f} ms, slowest {max(r[0] for r in results) * 1e3:.1f} ms, "
      f"{good} with {expected} icons")
bad = [r[1] for r in results if r[1] != expected]
if bad:
    print("unexpected answers:", bad[:5])
