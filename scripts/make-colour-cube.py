#!/usr/bin/env python3
"""Prints the <lut3def> element of the teal-and-orange colour cube of
stylets/cinema.stylet: a 33 x 33 x 33 cube (grid 32) as an 8-bit RGB PNG of 1089 x 33
pixels (row r, pixel g * 33 + b), Base64 wrapped at 76 columns.  Run once; the output
is pasted into the stylet file."""

import base64
import colorsys
import math
import struct
import zlib

N = 33


def level(i):
    # Vertex i stands for the 8-bit level 8 i (the last one for 256).
    return 8 * i


def teal_orange(r, g, b):
    # Shadows lean to teal and highlights to orange, by the pixel's luma, with no lean at
    # black, mid grey and white, so that a grey ramp stays in range.  The lean grows with
    # the square of the sine, so that it is full in the quarter tones and the mid greys
    # around 128 stay within a few levels of neutral.  Colours are drawn a little towards
    # the two hues besides: warm ones to orange, cool ones to teal; the pull grows with
    # the colour's saturation, so greys keep their tone-only lean.
    t = (0.299 * r + 0.587 * g + 0.114 * b) / 255.0
    wave = math.sin(2.0 * math.pi * t)
    lean = wave * abs(wave)
    shift = TEAL if lean > 0 else ORANGE
    base = [c + s * abs(lean) for c, s in zip((r, g, b), shift)]
    h, l, s = colorsys.rgb_to_hls(*(min(1.0, c / 255.0) for c in (r, g, b)))
    if s > 0:
        degrees = h * 360.0
        target = 30.0 if degrees < 105.0 or degrees >= 285.0 else 195.0
        turn = (target - degrees + 180.0) % 360.0 - 180.0
        pulled = colorsys.hls_to_rgb(((degrees + PULL * turn) % 360.0) / 360.0, l, min(1.0, s * (1.0 + PULL)))
        base = [c + (255.0 * p - q) for c, p, q in zip(base, pulled, (min(255.0, r), min(255.0, g), min(255.0, b)))]
    return [max(0, min(255, round(c))) for c in base]


TEAL = (-18.0, 5.0, 14.0)
ORANGE = (16.0, 2.0, -22.0)
PULL = 0.25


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
