#!/usr/bin/env python3
"""Prints the <lut3def> element of the teal-and-orange colour cube of
stylets/cinema.stylet: a 33 x 33 x 33 cube (grid 32) as an 8-bit RGB PNG of 1089 x 33
pixels (row r, pixel g * 33 + b), Base64 wrapped at 76 columns.  Run once; the output
is pasted into the stylet file."""

import base64
import struct
import zlib

N = 33


def level(i):
    # Vertex i stands for the 8-bit level 8 i (the last one for 256).
    return 8 * i


def teal_orange(r, g, b):
    # Shadows lean to teal, highlights to orange, by the pixel's luminance.
    t = (0.299 * r + 0.587 * g + 0.114 * b) / 255.0
    shadow = (-22.0, 6.0, 20.0)
    light = (26.0, 6.0, -24.0)
    out = []
    for c, s, h in zip((r, g, b), shadow, light):
        out.append(max(0, min(255, round(c + s * (1.0 - t) + h * t))))
    return out


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x01" + sub_filtered(row) for row in rows)  # filter type Sub
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def sub_filtered(row):
    return bytes((row[i] - (row[i - 3] if i >= 3 else 0)) & 0xFF for i in range(len(row)))


rows = []
for r in range(N):
    row = []
    for g in range(N):
        for b in range(N):
            row += teal_orange(level(r), level(g), level(b))
    rows.append(row)
text = base64.encodebytes(png(N * N, N, rows)).decode("ascii")
print('<lut3def id="tealorange" grid="32" format="png">\n' + text + "</lut3def>")
