#!/usr/bin/env python3
"""Opens N keep-alive connections to 127.0.0.1:PORT, makes one "/up" request on each, then
holds them all open and idle until killed. Prints "held N" when ready."""
import selectors
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
request = b"GET /up HTTP/1.1\r\nHost: bench\r\n\r\n"
socks = []
for i in range(count):
    s = socket.create_connection(("127.0.0.1", port))
    s.sendall(request)
    socks.append(s)
    if i % 500 == 499:
        # Drain answers as we go so that the server is not left writing to full buffers.
        for t in socks[-500:]:
            t.recv(4096)
for s in socks[len(socks) - len(socks) % 500:]:
    s.recv(4096)
print(f"held {len(socks)}", flush=True)
while True:
    time.sleep(3600)
