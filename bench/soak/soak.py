#!/usr/bin/env python3
"""The clients of soak.sh, for SECONDS seconds against pelorid at 127.0.0.1:PORT: cached lookups
of a few known sites, cold lookups of ordinary sites never asked before, hostile lookups of
copies of the 25 x 9 MiB site, slow clients that send their request a byte at a time, and a
probe of "/up". Every REPORT seconds it prints one line: the answers of each kind by status
class, the 5xx that are not a limit's own, pelorid's resident memory and open descriptors, and
the probe's median and 99th percentile. Then a summary. Every loop stops at the deadline."""
import http.client
import os
import socket
import sys
import threading
import time
import urllib.parse

(port, pid, hostile_site, ordinary_site, seconds, report) = (
    int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], float(sys.argv[5]),
    float(sys.argv[6]))
deadline = time.monotonic() + seconds
lock = threading.Lock()
counts = {}  # (kind, status class) -> n
other_5xx = []  # (kind, status, body) of 5xx that are no limit's own
probe_times = []
LIMIT_ERROR = b"too many new discoveries"


def count(kind, status, body):
    with lock:
        key = (kind, f"{status // 100}xx" if status else "none")
        counts[key] = counts.get(key, 0) + 1
        if status >= 500 and LIMIT_ERROR not in body:
            other_5xx.append((kind, status, body[:120]))


def ask(conn, target):
    conn.request("GET", target)
    answer = conn.getresponse()
    return answer.status, answer.read()


def looper(kind, targets, pause, timeout=60):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    for target in targets:
        if time.monotonic() >= deadline:
            return
        try:
            status, body = ask(conn, target)
        except Exception:  # noqa: BLE001 - a broken connection is counted and replaced
            status, body = 0, b""
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        count(kind, status, body)
        time.sleep(pause)


def quoted(site):
    return urllib.parse.quote(site, safe="")


def cached_targets():
    i = 0
    while True:
        site = quoted(f"{ordinary_site}/site/known{i % 5}")
        yield f"/icon?size=32&url={site}" if i % 2 else f"/allicons.json?url={site}"
        i += 1


def cold_targets(worker):
    i = 0
    while True:
        yield f"/allicons.json?url={quoted(f'{ordinary_site}/site/cold-{worker}-{i}')}"
        i += 1


def hostile_targets(worker):
    i = 0
    while True:
        yield f"/allicons.json?url={quoted(f'{hostile_site}/?soak={worker}-{i}')}"
        i += 1


def slow_client():
    # Sends a request head a byte every 200 ms: the server's bound on a request head ends it.
    head = b"GET /up HTTP/1.1\r\nHost: soak\r\nX-Slow: " + b"a" * 4096 + b"\r\n\r\n"
    while time.monotonic() < deadline:
        try:
            s = socket.create_connection(("127.0.0.1", port), timeout=5)
            for i in range(len(head)):
                if time.monotonic() >= deadline:
                    break
                s.send(head[i:i + 1])
                time.sleep(0.2)
            s.close()
        except OSError:
            pass
        count("slow", 0, b"")


def probe():
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    while time.monotonic() < deadline:
        begin = time.monotonic()
        try:
            ask(conn, "/up")
        except Exception:  # noqa: BLE001
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        with lock:
            probe_times.append(time.monotonic() - begin)
        time.sleep(0.05)


def resident_mib():
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) // 1024
    return -1


def descriptors():
    return len(os.listdir(f"/proc/{pid}/fd"))


threads = [threading.Thread(target=looper, args=("cached", cached_targets(), 0.002))
           for _ in range(4)]
# About 100 new sites a minute, below the site limit of soak.sh: cold lookups are discovered.
threads += [threading.Thread(target=looper, args=("cold", cold_targets(w), 2.4)) for w in range(4)]
threads += [threading.Thread(target=looper, args=("hostile", hostile_targets(w), 0.5))
            for w in range(4)]
threads += [threading.Thread(target=slow_client) for _ in range(8)]
threads += [threading.Thread(target=probe)]
for t in threads:
    t.daemon = True
    t.start()

samples = []  # (seconds, MiB, descriptors)
begin = time.monotonic()
print(f"{'time':>6} {'MiB':>5} {'fds':>5} {'up p50':>7} {'up p99':>7}  "
      "answers so far (kind: 2xx/3xx/4xx/5xx)")
while time.monotonic() < deadline:
    time.sleep(min(report, max(0.0, deadline - time.monotonic())))
    with lock:
        times, probe_times[:] = sorted(probe_times), []
        snapshot = dict(counts)
    mib, fds = resident_mib(), descriptors()
    elapsed = time.monotonic() - begin
    samples.append((elapsed, mib, fds))
    ms = (lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1e3) if times else (
        lambda q: float("nan"))
    kinds = " ".join(
        f"{k}: " + "/".join(str(snapshot.get((k, c), 0)) for c in ("2xx", "3xx", "4xx", "5xx"))
        for k in ("cached", "cold", "hostile"))
    print(f"{elapsed:6.0f} {mib:5d} {fds:5d} {ms(0.5):7.2f} {ms(0.99):7.2f}  {kinds}", flush=True)
for t in threads:
    t.join(timeout=70)

with lock:
    print("answers:", ", ".join(f"{k} {c} {n}" for (k, c), n in sorted(counts.items())))
    print(f"5xx other than the limits' own: {len(other_5xx)}")
    for kind, status, body in other_5xx[:10]:
        print(f"  {kind} {status} {body!r}")
# Flat after warm-up: the second half's highest against the first sample after the first fifth.
warm = [s for s in samples if s[0] >= seconds / 5]
if len(warm) >= 2:
    half = [s for s in warm if s[0] >= seconds / 2]
    print(f"after warm-up ({warm[0][0]:.0f} s): resident {warm[0][1]} MiB, descriptors {warm[0][2]};"
          f" second half highest: resident {max(s[1] for s in half)} MiB,"
          f" descriptors {max(s[2] for s in half)}; at the end {samples[-1][1]} MiB,"
          f" {samples[-1][2]} descriptors")
