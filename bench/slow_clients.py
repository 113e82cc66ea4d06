#!/usr/bin/env python3
"""Opens COUNT connections to 127.0.0.1:PORT, each sending one byte of a request head that never
ends every EVERY seconds (default 10), and notes when the server closes each one. Prints
"opened COUNT" once all are open; when every connection is closed, or LIMIT seconds (default 120)
have passed, prints how long each lived from its start to its close."""
import heapq
import selectors
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
every = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
limit = float(sys.argv[4]) if len(sys.argv) > 4 else 120.0
head = b"GET /up HTTP/1.1\r\nHost: bench\r\nX-Slow: " + b"a" * 100000

selector = selectors.DefaultSelector()
started, sent, closed, answered = {}, {}, {}, {}
due = []  # (time of the next byte, connection number)
socks = []
begin = time.monotonic()
for i in range(count):
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port))
    s.setblocking(False)
    s.send(head[:1])
    socks.append(s)
    started[i], sent[i], answered[i] = start, 1, b""
    heapq.heappush(due, (start + every, i))
    selector.register(s, selectors.EVENT_READ, i)
print(f"opened {count} in {time.monotonic() - begin:.1f} s", flush=True)


def close(i, when):
    closed[i] = when
    selector.unregister(socks[i])
    socks[i].close()


while len(closed) < count and time.monotonic() - begin < limit:
    now = time.monotonic()
    while due and due[0][0] <= now:
        _, i = heapq.heappop(due)
        if i in closed:
            continue
        try:
            socks[i].send(head[sent[i]:sent[i] + 1])
            sent[i] += 1
            heapq.heappush(due, (now + every, i))
        except OSError:
            close(i, now)
    timeout = max(0.0, min(1.0, due[0][0] - time.monotonic())) if due else 1.0
    for key, _ in selector.select(timeout):
        i = key.data
        try:
            data = socks[i].recv(4096)
        except OSError:
            data = b""
        if data:
            answered[i] += data
        else:
            close(i, time.monotonic())

lives = sorted(closed[i] - started[i] for i in closed)
got408 = sum(1 for i in closed if answered[i].startswith(b"HTTP/1.1 408"))
within = sum(1 for t in lives if t <= 70.0)
print(f"closed by the server: {len(closed)} of {count}, {within} within 70 s of their start, "
      f"{got408} with a 408 answer")
if lives:
    pick = lambda q: lives[min(len(lives) - 1, int(q * len(lives)))]
    print(f"lifetime of a slow connection: min {lives[0]:.1f} s, median {pick(0.5):.1f} s, "
          f"max {lives[-1]:.1f} s")
print(f"still open after {limit:.0f} s: {count - len(closed)}")
