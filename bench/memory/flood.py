#!/usr/bin/env python3
"""Asks pelorid at 127.0.0.1:PORT for HOSTILE discoveries at once of copies of the site at
HOSTILE_SITE ("/?n=N"), and meanwhile for ORDINARY sites (ORDINARY_SITE/site/N), PARALLEL at a
time; prints how each kind was answered."""
import json
import sys
import threading
import time
import urllib.request

port, hostile_site, ordinary_site = int(sys.argv[1]), sys.argv[2], sys.argv[3]
hostile, ordinary, parallel = int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])


def icons_of(site):
    url = f"http://127.0.0.1:{port}/allicons.json?url={urllib.parse.quote(site, safe='')}"
    begin = time.monotonic()
    try:
        with urllib.request.urlopen(url, timeout=120) as answer:
            return len(json.load(answer)["icons"]), time.monotonic() - begin
    except Exception as e:  # noqa: BLE001 - any failure counts as a wrong answer
        return f"error: {e}", time.monotonic() - begin


hostile_results = [None] * hostile
gate = threading.Barrier(hostile + 1)


def ask_hostile(i):
    gate.wait()
    hostile_results[i] = icons_of(f"{hostile_site}/?n={i}")


ordinary_results = [None] * ordinary
next_site = iter(range(ordinary))
lock = threading.Lock()


def ask_ordinary():
    while True:
        with lock:
            i = next(next_site, None)
        if i is None:
            return
        ordinary_results[i] = icons_of(f"{ordinary_site}/site/{i}")


threads = [threading.Thread(target=ask_hostile, args=(i,)) for i in range(hostile)]
for t in threads:
    t.start()
gate.wait()
begin = time.monotonic()
time.sleep(0.2)  # the flood is under way before the first ordinary site is asked
workers = [threading.Thread(target=ask_ordinary) for _ in range(parallel)]
for t in workers:
    t.start()
for t in workers + threads:
    t.join()
elapsed = time.monotonic() - begin

counts = {}
for r, _ in hostile_results:
    counts[r] = counts.get(r, 0) + 1
shown = ", ".join(f"{n} with {k} icons" if isinstance(k, int) else f"{n} {k}"
                  for k, n in sorted(counts.items(), key=lambda kv: str(kv[0])))
print(f"  hostile: {hostile} answered in {max(t for _, t in hostile_results):.1f} s: {shown}")
good = [t for r, t in ordinary_results if r == 3]
bad = [r for r, _ in ordinary_results if r != 3]
times = sorted(t for _, t in ordinary_results)
print(f"  ordinary: {len(good)} of {ordinary} answered with their 3 icons; answer time median "
      f"{times[len(times) // 2] * 1e3:.0f} ms, max {times[-1] * 1e3:.0f} ms")
if bad:
    print("  ordinary answers that lack icons:", bad[:5])
print(f"  all done in {elapsed:.1f} s")
