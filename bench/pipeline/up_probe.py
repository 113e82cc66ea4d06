#!/usr/bin/env python3
"""Asks 127.0.0.1:PORT for /up every INTERVAL_MS milliseconds over one keep-alive connection
for SECONDS seconds, then prints the median, 99th percentile and largest answer time. A light
probe: unlike a load generator it leaves the machine to the work being measured."""
import http.client
import sys
import time

port, seconds = int(sys.argv[1]), float(sys.argv[2])
interval = (float(sys.argv[3]) if len(sys.argv) > 3 else 5.0) / 1000
conn = http.client.HTTPConnection("127.0.0.1", port)
times = []
end = time.monotonic() + seconds
while time.monotonic() < end:
    begin = time.monotonic()
    conn.request("GET", "/up")
    answer = conn.getresponse()
    answer.read()
    times.append(time.monotonic() - begin)
    time.sleep(max(0.0, interval - (time.monotonic() - begin)))
times.sort()
ms = lambda q: times[min(len(times) - 1, int(q * len(times)))] * 1e3
print(f"/up over {len(times)} probes: median {ms(0.5):.2f} ms, p99 {ms(0.99):.2f} ms, "
      f"max {times[-1] * 1e3:.2f} ms")
