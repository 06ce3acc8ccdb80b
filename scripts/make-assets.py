#!/usr/bin/env python3
"""Draws the editor's asset folder ("Support Files/assets"): every picture the
application style, the progress window and the thumbnail canvas load by name, and the
launcher panel's icon files.

All pictures are our own simple designs, drawn here from shapes (no image library
needed): light grey strips with soft gradients, grey glyphs that darken on hover and
turn blue when pressed.

    make-assets.py OUTDIR
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------- raster and PNG


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied RGBA 0..1

    def blend(self, x, y, rgba, cover):
        if cover <= 0 or not (0 <= x < self.w and 0 <= y < self.h):
            return
        r, g, b, a = rgba
        a *= cover
        p = self.px[y * self.w + x]
        k = 1 - a
        p[0] = r / 255 * a + p[0] * k
        p[1] = g / 255 * a + p[1] * k
        p[2] = b / 255 * a + p[2] * k
        p[3] = a + p[3] * k

    def fill(self, inside, colour, ss=4, box=None):
        """Paints colour (an RGBA tuple or a function of x, y) where inside(x, y)
        holds, antialiased by ss x ss samples per pixel; only inside box (x0, y0, x1, y1)
        when one is given."""
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                n = 0
                for j in range(ss):
                    for i in range(ss):
                        if inside(x + (i + 0.5) / ss, y + (j + 0.5) / ss):
                            n += 1
                if n:
                    c = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                    if len(c) == 3:
                        c = (*c, 1.0)
                    self.blend(x, y, c, n / (ss * ss))

    def png(self, path):
        rows = bytearray()
        for y in range(self.h):
            rows.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                rows += bytes(max(0, min(255, round(v * 255))) for v in (r, g, b, a))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        data = b"\x89PNG\r\n\x1a\n"
        data += chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        data += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
        data += chunk(b"IEND", b"")
        with open(path, "wb") as f:
            f.write(data)

    def ico(self, path):
        """One opaque 32-bit image in an icon file, as the window system loads it: a
        bitmap of twice the height (the colour rows bottom up, then the all-clear mask)."""
        rows = bytearray()
        for y in reversed(range(self.h)):
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                rows += bytes(max(0, min(255, round(v * 255))) for v in (b, g, r)) + b"\xff"
        mask = bytes((self.w + 31) // 32 * 4 * self.h)
        bitmap = struct.pack("<IiiHHIIiiII", 40, self.w, 2 * self.h, 1, 32, 0, len(rows) + len(mask), 0, 0, 0, 0)
        image = bitmap + bytes(rows) + mask
        header = struct.pack("<HHH", 0, 1, 1)
        entry = struct.pack("<BBBBHHII", self.w % 256, self.h % 256, 0, 0, 1, 32, len(image), 6 + 16)
        with open(path, "wb") as f:
            f.write(header + entry + image)


# ---------------------------------------------------------------- shapes


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def polygon(points):
    def inside(x, y):
        c = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                c = not c
        return c
    return inside


def line(xa, ya, xb, yb, width):
    def inside(x, y):
        dx, dy = xb - xa, yb - ya
        t = max(0, min(1, ((x - xa) * dx + (y - ya) * dy) / (dx * dx + dy * dy or 1)))
        return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= (width / 2) ** 2
    return inside


def arc(cx, cy, rx, ry, width, a0=-180, a1=180):
    """An elliptical stroke between the angles a0 and a1 (degrees, clockwise from the
    right, as y grows downwards)."""
    def inside(x, y):
        u, v = (x - cx) / rx, (y - cy) / ry
        d = math.hypot(u, v)
        if abs(d - 1) * min(rx, ry) > width / 2:
            return False
        return a0 <= math.degrees(math.atan2(v, u)) <= a1
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def heart(cx, cy, s):
    def inside(x, y):
        u, v = (x - cx) / s, -(y - cy) / s + 0.15
        return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0
    return inside


def vgrad(top, bottom, y0, y1):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / max(1e-9, y1 - y0)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return colour


# ---------------------------------------------------------------- palette

GREY = (110, 110, 110)
DARK = (60, 60, 60)
BLUE = (40, 110, 200)
RED = (210, 50, 60)
GREEN = (50, 160, 80)
STATE = {"normal": GREY, "hover": DARK, "down": BLUE}
# The toolbar sits on mid grey: its glyphs are light, brightening on hover.
TOOL_STATE = {"normal": (226, 226, 226), "hover": (255, 255, 255), "down": (160, 205, 255)}

STRIP_H = 18
STRIP = ((246, 246, 246), (222, 222, 222))
STRIP_BOTTOM = ((236, 236, 236), (214, 214, 214))
PROGRESS = ((150, 196, 240), (88, 148, 214))


def pictures():
    """Yields (file name, canvas or SVG text)."""

    def strip(w, colours, edge=None):
        c = Canvas(w, STRIP_H)
        c.fill(rect(0, 0, w, STRIP_H), vgrad(*colours, 0, STRIP_H))
        c.fill(rect(0, 0, w, 1), (255, 255, 255, 0.9))
        c.fill(rect(0, STRIP_H - 1, w, STRIP_H), (170, 170, 170))
        if edge == "left":
            c.fill(rect(0, 0, 1, STRIP_H), (170, 170, 170))
        elif edge == "right":
            c.fill(rect(w - 1, 0, w, STRIP_H), (170, 170, 170))
        return c

    # Drop shadow of the image displays: a soft band 12 pixels wide, 5 pixels in.
    def shadow(d):
        t = max(0.0, min(1.0, (d - 5) / 12))
        return 0.45 * t * t * (3 - 2 * t)

    corner = Canvas(59, 59)
    edge = Canvas(1, 59)
    for y in range(59):
        for x in range(59):
            corner.blend(x, y, (0, 0, 0, 1.0), shadow(x + 0.5) * shadow(y + 0.5) / 0.45)
        edge.blend(0, y, (0, 0, 0, 1.0), shadow(y + 0.5))
    yield "drop_shadow_corner.png", corner
    yield "drop_shadow_edge.png", edge

    # Panel strips.
    yield "panel-top-1.png", strip(3, STRIP, "left")
    yield "panel-top-2.png", strip(1, STRIP)
    yield "panel-top-3.png", strip(3, STRIP, "right")
    yield "panel-top-progressbar-1.png", strip(3, PROGRESS, "left")
    yield "panel-top-progressbar-2.png", strip(1, PROGRESS)
    yield "panel-top-progressbar-3.png", strip(3, PROGRESS, "right")
    yield "panel-bottom-1.png", strip(3, STRIP_BOTTOM, "left")
    yield "panel-bottom-2.png", strip(1, STRIP_BOTTOM)
    yield "panel-bottom-3.png", strip(3, STRIP_BOTTOM, "right")
    for side in ("left", "right"):
        c = Canvas(12, STRIP_H)
        x0, x1 = (0, 24) if side == "left" else (-12, 12)
        shape = rounded(x0, -6, x1, STRIP_H, 5)
        c.fill(shape, vgrad(*STRIP_BOTTOM, 0, STRIP_H))
        c.fill(minus(shape, rounded(x0 + 1, -6, x1 - 1, STRIP_H - 1, 4)), (170, 170, 170))
        yield f"favorites-panel-{'bottom-left' if side == 'left' else 'bottom-right'}.png", c

    # Module buttons of the top and bottom strips.
    for where, base in (("top", STRIP), ("bottom", STRIP_BOTTOM)):
        looks = {
            "click": ((196, 200, 206), (214, 218, 224)),
            "hover": ((252, 252, 252), (232, 232, 232)),
            "down": ((214, 222, 234), (198, 208, 222)),
        }
        yield f"panel-{where}-button-up-all.png", strip(1, base)
        for state, colours in looks.items():
            yield f"panel-{where}-button-{state}-center.png", strip(1, colours)
            side = Canvas(1, STRIP_H)
            side.fill(rect(0, 0, 1, STRIP_H), (150, 150, 150, 0.5 if state == "hover" else 0.8))
            yield f"panel-{where}-button-{state}-sides.png", side
    for state, colours in (("clicked", ((196, 200, 206), (214, 218, 224))), ("plain", STRIP)):
        yield f"panel-top-corner-button-{state}-center.png", strip(1, colours)
        yield f"panel-top-corner-button-{state}-right.png", strip(2, colours, "right")
    yield "panel-top-corner-button-both-left.png", strip(2, STRIP, "left")

    def triangle(w, h, points, colour):
        c = Canvas(w, h)
        c.fill(polygon(points), colour)
        return c

    up = [(0.5, 5), (4.5, 0.5), (8.5, 5)]
    down = [(0.5, 0.5), (4.5, 5), (8.5, 0.5)]
    yield "show-and-collapse-arrow-up.png", triangle(9, 6, up, GREY)
    yield "show-and-collapse-arrow.png", triangle(9, 6, down, GREY)
    yield "library-show-collapse-arrow.png", triangle(9, 6, down, DARK)
    yield "arrow-collapsed.png", triangle(9, 9, [(2, 0.5), (7.5, 4.5), (2, 8.5)], GREY)
    yield "arrow-expanded.png", triangle(9, 9, [(0.5, 2), (8.5, 2), (4.5, 7.5)], GREY)
    yield "stylet-hide-arrow-collapsed.png", triangle(9, 9, [(2, 0.5), (7.5, 4.5), (2, 8.5)], DARK)
    yield "stylet-hide-arrow-expanded.png", triangle(9, 9, [(0.5, 2), (8.5, 2), (4.5, 7.5)], DARK)

    def trash(size, colour):
        c = Canvas(size, size)
        s = size / 12
        c.fill(rect(1.5 * s, 2 * s, 10.5 * s, 3.2 * s), colour)
        c.fill(rect(4.5 * s, 0.8 * s, 7.5 * s, 2.2 * s), colour)
        body = polygon([(2.5 * s, 3.8 * s), (9.5 * s, 3.8 * s), (8.8 * s, 11.5 * s), (3.2 * s, 11.5 * s)])
        slots = union(*(rect(x * s, 5 * s, (x + 0.9) * s, 10.3 * s) for x in (4.1, 5.55, 7.0)))
        c.fill(minus(body, slots), colour)
        return c

    yield "trashcan.png", trash(12, GREY)
    yield "trashcan-hover.png", trash(12, RED)
    yield "trashcan-recipes-normal.png", trash(16, GREY)
    yield "trashcan-recipes-hover.png", trash(16, RED)

    def checkbox(mark, frame):
        c = Canvas(12, 12)
        c.fill(rounded(0.5, 0.5, 11.5, 11.5, 2), (255, 255, 255))
        c.fill(minus(rounded(0.5, 0.5, 11.5, 11.5, 2), rounded(1.5, 1.5, 10.5, 10.5, 1.2)), frame)
        if mark:
            c.fill(union(line(3, 6.2, 5.2, 8.6, 1.8), line(5.2, 8.6, 9.2, 3.4, 1.8)), mark)
        return c

    yield "checkbox-checked.png", checkbox(BLUE, GREY)
    yield "checkbox-cleared.png", checkbox(None, GREY)
    yield "checkbox-clicked.png", checkbox((150, 150, 150), DARK)

    yield "slider-handle.png", triangle(9, 7, [(4.5, 0), (9, 7), (0, 7)], DARK)

    # Thumbnail-size slider.
    yield "thumbnail-size-slider-handle.png", (lambda c: (c.fill(rounded(0.5, 0.5, 8.5, 10.5, 3), vgrad((255, 255, 255), (210, 210, 210), 0, 11)), c.fill(minus(rounded(0.5, 0.5, 8.5, 10.5, 3), rounded(1.5, 1.5, 7.5, 9.5, 2)), (120, 120, 120)), c)[-1])(Canvas(9, 11))
    scale = Canvas(1, 3)
    scale.fill(rect(0, 0, 1, 1), (150, 150, 150))
    scale.fill(rect(0, 1, 1, 2), (200, 200, 200))
    scale.fill(rect(0, 2, 1, 3), (255, 255, 255))
    yield "thumbnail-size-slider-scale.png", scale
    for name, w, h, cells in (("small", 14, 14, 2), ("big", 21, 14, 1)):
        c = Canvas(w, h)
        g = 1.5
        cw, ch = (w - g * (cells - 1)) / cells, (h - g * (cells - 1)) / cells
        for j in range(cells):
            for i in range(cells):
                c.fill(rect(i * (cw + g), j * (ch + g), i * (cw + g) + cw, j * (ch + g) + ch), GREY)
        yield f"thumbnail-size-slider-{name}-icon.png", c

    # Search box: rounded field, the field's middle, a separator, the label's middle, the right cap.
    field = ((255, 255, 255), (246, 246, 246))
    label = ((236, 236, 236), (214, 214, 214))
    border = (150, 150, 150)
    left = Canvas(6, STRIP_H)
    left.fill(rounded(0.5, 0.5, 14, STRIP_H - 0.5, 6), vgrad(*field, 0, STRIP_H))
    left.fill(minus(rounded(0.5, 0.5, 14, STRIP_H - 0.5, 6), rounded(1.5, 1.5, 14, STRIP_H - 1.5, 5)), border)
    yield "search-box-1.png", left
    mid = Canvas(1, STRIP_H)
    mid.fill(rect(0, 0.5, 1, STRIP_H - 0.5), vgrad(*field, 0, STRIP_H))
    mid.fill(rect(0, 0.5, 1, 1.5), border)
    mid.fill(rect(0, STRIP_H - 1.5, 1, STRIP_H - 0.5), border)
    yield "search-box-2.png", mid
    sep = Canvas(1, STRIP_H)
    sep.fill(rect(0, 0.5, 1, STRIP_H - 0.5), border)
    yield "search-box-3.png", sep
    lab = Canvas(1, STRIP_H)
    lab.fill(rect(0, 0.5, 1, STRIP_H - 0.5), vgrad(*label, 0, STRIP_H))
    lab.fill(rect(0, 0.5, 1, 1.5), border)
    lab.fill(rect(0, STRIP_H - 1.5, 1, STRIP_H - 0.5), border)
    yield "search-box-4.png", lab
    right = Canvas(6, STRIP_H)
    right.fill(rounded(-8, 0.5, 5.5, STRIP_H - 0.5, 6), vgrad(*label, 0, STRIP_H))
    right.fill(minus(rounded(-8, 0.5, 5.5, STRIP_H - 0.5, 6), rounded(-8, 1.5, 4.5, STRIP_H - 1.5, 5)), border)
    yield "search-box-5.png", right
    for name, colour in (("search-clear.png", (150, 150, 150)), ("search-clear-hover.png", DARK)):
        c = Canvas(7, 7)
        c.fill(union(line(0.8, 0.8, 6.2, 6.2, 1.6), line(6.2, 0.8, 0.8, 6.2, 1.6)), colour)
        yield name, c

    # Finish and Cancel: a rounded button of three pieces, as high as the buttons (28),
    # so that the middle piece never tiles a second time below the first.
    looks = {
        "normal": ((252, 252, 252), (224, 224, 224)),
        "hover": ((255, 255, 255), (236, 240, 246)),
        "down": ((200, 210, 224), (222, 228, 236)),
    }
    for state, colours in looks.items():
        shape = rounded(0.5, 0.5, 30, 27.5, 4)
        inner = rounded(1.5, 1.5, 29, 26.5, 3)
        for part, w, dx in (("1", 5, 0), ("2", 1, -10), ("3", 5, -25)):
            c = Canvas(w, 28)
            s = (lambda sh: (lambda x, y: sh(x - dx, y)))
            c.fill(s(shape), vgrad(*colours, 0, 28))
            c.fill(s(minus(shape, inner)), (140, 140, 140) if state != "down" else BLUE)
            yield f"finish-cancel-{state}-{part}.png", c

    # Tool buttons, 28 x 24.
    def tool(glyph, colour):
        c = Canvas(28, 24)
        glyph(c, colour)
        return c

    def library(c, k):
        for j in range(2):
            for i in range(3):
                c.fill(rounded(4 + i * 7, 5 + j * 7.5, 10 + i * 7, 11 + j * 7.5, 1), k)

    def basics(c, k):
        for j, x in enumerate((16, 8, 19)):
            y = 6 + j * 6
            c.fill(rect(4, y - 0.6, 24, y + 0.6), k)
            c.fill(circle(x, y, 2.4), k)

    def faves(c, k):
        c.fill(heart(14, 12, 6.5), k)

    def histogram(c, k):
        for i, h in enumerate((5, 9, 14, 11, 7, 4)):
            c.fill(rect(4 + i * 3.5, 20 - h, 6.8 + i * 3.5, 20), k)
        c.fill(rect(3, 20, 25, 21), k)

    def prefs(c, k):
        teeth = union(*(line(14 + 5 * math.cos(a), 12 + 5 * math.sin(a), 14 + 8.5 * math.cos(a), 12 + 8.5 * math.sin(a), 2.6)
                        for a in [i * math.pi / 4 for i in range(8)]))
        c.fill(minus(union(circle(14, 12, 6.5), teeth), circle(14, 12, 2.6)), k)

    def help_(c, k):
        c.fill(ring(14, 12, 7.2, 9), k)
        c.fill(circle(14, 7.8, 1.4), k)
        c.fill(rounded(12.8, 10.2, 15.2, 17.2, 1), k)

    for name, glyph in (("library", library), ("basics", basics), ("faves", faves), ("histogram", histogram),
                        ("prefs", prefs), ("help", help_)):
        for state, colour in TOOL_STATE.items():
            yield f"{name}-{state}.png", tool(glyph, colour)

    # Export (a page with a downward arrow) on saved-recipe thumbnails.
    for name, colour in (("save-icon-off.png", GREY), ("save-icon-hover.png", BLUE)):
        c = Canvas(16, 16)
        c.fill(rect(2, 13, 14, 14.5), colour)
        c.fill(rect(7.2, 2, 8.8, 10), colour)
        c.fill(polygon([(4, 7.5), (12, 7.5), (8, 11.5)]), colour)
        yield name, c

    for name, colour in (("heart-12x12-bevel-off.png", (200, 200, 200)), ("heart-12x12-bevel-on.png", RED)):
        c = Canvas(12, 12)
        c.fill(heart(6, 6.2, 5), (255, 255, 255, 0.9))
        c.fill(heart(6, 5.7, 4.6), colour)
        yield name, c

    # List icons: a stylet is one drop, a recipe a stack of three.
    for bevel in ("", "-bevel"):
        c = Canvas(16, 16)
        drop = union(circle(8, 10, 4.5), polygon([(3.9, 8.4), (8, 1.5), (12.1, 8.4)]))
        if bevel:
            c.fill(lambda x, y: drop(x, y - 0.6), (255, 255, 255, 0.9))
        c.fill(drop, BLUE)
        yield f"stylet-16x16{bevel}.png", c
        c = Canvas(16, 16)
        for i, k in enumerate(((150, 190, 235), (90, 150, 220), BLUE)):
            c.fill(rounded(2 + i * 2, 2 + i * 3, 10 + i * 2, 8 + i * 3, 1.5), k)
        yield f"recipe-16x16{bevel}.png", c

    # Version button: a circular arrow; once a newer version is known, a green dot.
    def update(colour, new):
        c = Canvas(28, 24)
        arc = lambda x, y: ring(14, 12, 5.5, 7.5)(x, y) and not (x > 14 and y < 12)
        c.fill(arc, colour)
        c.fill(polygon([(14, 1.5), (19.5, 5.5), (14, 9.5)]), colour)
        if new:
            c.fill(circle(21, 17, 4.5), (255, 255, 255))
            c.fill(circle(21, 17, 3.5), GREEN)
        return c

    for state, colour in TOOL_STATE.items():
        yield f"update-check-{state}.png", update(colour, False)
        yield f"update-new-{state}.png", update(colour, True)

    # The progress window's and message box's beaker, 84 x 85.
    c = Canvas(84, 85)
    flask = polygon([(34, 8), (50, 8), (50, 30), (70, 74), (66, 79), (18, 79), (14, 74), (34, 30)])
    inner = polygon([(37, 11), (47, 11), (47, 31), (66, 73), (63, 76), (21, 76), (18, 73), (37, 31)])
    c.fill(flask, (130, 130, 130))
    c.fill(inner, (250, 250, 250))
    c.fill(lambda x, y: inner(x, y) and y > 50, vgrad((120, 180, 240), BLUE, 50, 77))
    for bx, by, r in ((38, 60, 3), (47, 66, 2.2), (43, 55, 1.6)):
        c.fill(circle(bx, by, r), (255, 255, 255, 0.7))
    c.fill(rounded(30, 5, 54, 10, 2), (130, 130, 130))
    yield "progress-bar-beaker-icon.png", c

    # The thumbnail canvas's drop badges.
    badge = ('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">'
             '<circle cx="16" cy="16" r="14" fill="#286ec8" fill-opacity="0.85"/>{}</svg>\n')
    yield "thumbnail-plus.svg", badge.format('<path d="M16 8v16M8 16h16" stroke="#fff" stroke-width="4"/>')
    yield "thumbnail-replace.svg", badge.format(
        '<path d="M9 12h12l-4-4M23 20H11l4 4" stroke="#fff" stroke-width="3" fill="none"/>')


# ---------------------------------------------------------------- the launcher panel

PANEL_BG = (214, 214, 214)
BAR = ((96, 96, 96), (62, 62, 62))  # the top bar, 11 rows
BAR_H = 11
BUTTON = ((74, 146, 228), (32, 96, 186))
BUTTON_DOWN = ((28, 82, 162), (48, 118, 206))
BUTTON_EDGE = (22, 70, 140)


def drop(cx, top, bottom):
    """The product's drop, its tip at top."""
    r = (bottom - top) * 0.34
    cy = bottom - r
    k = r * 0.92
    return union(circle(cx, cy, r), polygon([(cx - k, cy - r * 0.38), (cx, top), (cx + k, cy - r * 0.38)]))


def wordmark(x0, base):
    """ "Orvane" in strokes; answers the shape and its width."""
    h, w = 8.5, 1.8
    strokes = []

    def stem(x, y0):
        strokes.append(line(x, y0, x, base, w))

    x = x0
    strokes.append(arc(x + 5, base - 6.5, 5, 6.5, w))  # O
    x += 13
    stem(x + 1, base - h)  # r
    strokes.append(arc(x + 5.2, base - h + 4.4, 4.2, 4.2, w, -180, -40))
    x += 8
    strokes.append(line(x, base - h, x + 3.5, base, w))  # v
    strokes.append(line(x + 3.5, base, x + 7, base - h, w))
    x += 9.5
    strokes.append(arc(x + 3.9, base - 4.25, 3.9, 4.25, w))  # a
    stem(x + 7.8, base - h)
    x += 11
    stem(x + 1, base - h)  # n
    strokes.append(arc(x + 4.5, base - h + 3.6, 3.5, 3.6, w, -180, 0))
    strokes.append(line(x + 8, base - h + 3.6, x + 8, base, w))
    x += 11.5
    strokes.append(arc(x + 4.2, base - 4.25, 4.2, 4.25, w, -180, 25))  # e
    strokes.append(arc(x + 4.2, base - 4.25, 4.2, 4.25, w, 70, 180))
    strokes.append(line(x + 0.6, base - 4.25, x + 8.2, base - 4.25, 1.4))
    x += 9.5
    return union(*strokes), x - x0


def panel_icons():
    """Yields (file name, canvas) for the launcher panel's twelve icons, at the sizes it
    loads them.  Each is opaque over what it sits on (the top bar or the panel's grey):
    an owner-drawn button has no background of its own."""

    def bar(w, h=BAR_H, y0=0):
        """Rows y0.. of the top bar, w wide."""
        c = Canvas(w, h)
        c.fill(rect(0, 0, w, h), vgrad(*BAR, -y0, BAR_H - y0))
        if y0 == 0:
            c.fill(rect(0, 0, w, 1), (128, 128, 128))
        return c

    def grip(c, x0, x1):
        for x in range(x0, x1, 3):
            for y in (4, 7):
                c.fill(rect(x, y, x + 1, y + 1), (132, 132, 132))
                c.fill(rect(x + 1, y + 1, x + 2, y + 2), (44, 44, 44))

    top = bar(132)
    grip(top, 48, 84)
    yield "mini-panel-large-top.ico", top
    top = bar(37)
    grip(top, 13, 23)
    yield "mini-panel-small-top.ico", top

    # The small buttons sit on the top bar from its fourth row on; at their size a glyph
    # is drawn pixel by pixel.
    def glyph(rows, colour):
        c = bar(len(rows[0]), len(rows), 3)
        for y, row in enumerate(rows):
            for x, p in enumerate(row):
                if p == "X":
                    c.fill(rect(x, y, x + 1, y + 1), colour)
        return c

    right = ["X...X...", ".X...X..", "..X...X.", ".X...X..", "X...X...", "........"]
    left = [row[::-1] for row in right]
    cross = ["X...X", ".X.X.", "..X..", ".X.X.", "X...X", "....."]
    yield "mini-panel-expand-arrows.ico", glyph(right, TOOL_STATE["normal"])
    yield "mini-panel-expand-arrows-hover.ico", glyph(right, TOOL_STATE["hover"])
    yield "mini-panel-expand-arrows-left.ico", glyph(left, TOOL_STATE["normal"])
    yield "mini-panel-expand-arrows-hover-left.ico", glyph(left, TOOL_STATE["hover"])
    yield "x-button.ico", glyph(cross, TOOL_STATE["normal"])
    yield "x-button-hover.ico", glyph(cross, (255, 120, 110))

    # The launch button: blue, pressed darker with its content a pixel lower.
    def button(w, h, body, content, box, down):
        c = Canvas(w, h)
        c.fill(rect(0, 0, w, h), PANEL_BG)
        x0, y0, x1, y1 = body
        shape = rounded(x0, y0, x1, y1, 5)
        c.fill(shape, BUTTON_EDGE)
        c.fill(rounded(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 4), vgrad(*(BUTTON_DOWN if down else BUTTON), y0, y1))
        if not down:
            c.fill(minus(rounded(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 4), rounded(x0 + 1, y0 + 2, x1 - 1, y1 - 1, 4)),
                   (255, 255, 255, 0.35))
        dy = 1 if down else 0
        c.fill(lambda x, y: content(x, y - dy), (255, 255, 255), box=(box[0], box[1] + dy, box[2], box[3] + dy))
        return c

    mark, width = wordmark(0, 0)
    x0 = (120 - (width + 16)) / 2
    mark, _ = wordmark(x0 + 16, 20)
    full = union(drop(x0 + 5.5, 6.5, 21), mark)
    box = (int(x0), 5, int(x0 + width + 16) + 2, 23)
    yield "orvane-button-full-normal.ico", button(120, 29, (0, 0, 120, 29), full, box, False)
    yield "orvane-button-full-click.ico", button(120, 29, (0, 0, 120, 29), full, box, True)
    # 35 x 35, of which the button shows the top 33 rows.
    mini = drop(17.5, 6, 27)
    yield "mini-panel-button-normal.ico", button(35, 35, (1, 1, 34, 32), mini, (8, 5, 28, 28), False)
    yield "mini-panel-button-click.ico", button(35, 35, (1, 1, 34, 32), mini, (8, 5, 28, 28), True)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-assets.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, picture in (*pictures(), *panel_icons()):
        path = os.path.join(out, name)
        tmp = path + ".tmp"
        if isinstance(picture, str):
            with open(tmp, "w") as f:
                f.write(picture)
        elif name.endswith(".ico"):
            picture.ico(tmp)
        else:
            picture.png(tmp)
        os.replace(tmp, path)


if __name__ == "__main__":
    main()
