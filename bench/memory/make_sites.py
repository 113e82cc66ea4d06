#!/usr/bin/env python3
"""Writes the two static sites of flood.sh: HOSTILE_DIR with a page linking 25 icons of 9 MiB
(PNG headers of 2 x 2 pixels followed by padding, so that each counts as a usable icon), and
ORDINARY_DIR with a page linking three small PNG icons."""
import os
import struct
import sys
import zlib


def png(width, height, padding=0):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + b"\x80\x40\x20" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"") + b"\0" * padding)


hostile, ordinary = sys.argv[1], sys.argv[2]
os.makedirs(os.path.join(hostile, "big"), exist_ok=True)
big = png(2, 2, 9 << 20)
links = "".join(f'<link rel="icon" href="/big/{i}.png">' for i in range(25))
with open(os.path.join(hostile, "index.html"), "w") as f:
    f.write(f"<!DOCTYPE html><html><head>{links}</head><body>big</body></html>")
for i in range(25):
    with open(os.path.join(hostile, "big", f"{i}.png"), "wb") as f:
        f.write(big)

os.makedirs(os.path.join(ordinary, "icons"), exist_ok=True)
sizes = (16, 32, 180)
links = "".join(f'<link rel="icon" href="/icons/{s}.png">' for s in sizes)
with open(os.path.join(ordinary, "page.html"), "w") as f:
    f.write(f"<!DOCTYPE html><html><head>{links}</head><body>ordinary</body></html>")
for s in sizes:
    with open(os.path.join(ordinary, "icons", f"{s}.png"), "wb") as f:
        f.write(png(s, s))
