#!/usr/bin/env python3
"""Draws the pictures of the default theme (themes/default) and writes them as PNG files.

    tools/theme-art/draw_default_theme.py [THEME-FOLDER] [--preview FILE]

The pictures are ours: a small television with listing rows for the tray and the application,
an envelope for recommending, an "i" for the programme details, and the marker icons: a star
for a favourite, a bell for a reminder and a magnifying glass for a saved search. Each size of the tray icon
is drawn for its own pixel grid (not scaled from another), so that its edges fall on whole
pixels and the rows stay apart at 16 pixels. The blue body with a dark rim and white rows reads
on light and on dark panels alike. Only the standard library is used; shapes are sampled 8 x 8
times per pixel for their soft edges. Running it again gives the same files byte for byte.
With --preview, a contact sheet shows every picture on a light and on a dark panel, at its own
size and magnified eight times, for judging them by eye.
"""
import math
import os
import struct
import sys
import zlib

SAMPLES = 8


class Canvas:
    """Straight RGBA pixels as floats 0..1, composited with "over"."""

    def __init__(self, width, height):
        self.width = width
        self.height = height
        self.px = [[(0.0, 0.0, 0.0, 0.0) for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, colour, coverage):
        r, g, b, a = colour
        a *= coverage
        if a <= 0:
            return
        dr, dg, db, da = self.px[y][x]
        oa = a + da * (1 - a)
        if oa <= 0:
            return
        self.px[y][x] = ((r * a + dr * da * (1 - a)) / oa, (g * a + dg * da * (1 - a)) / oa,
                         (b * a + db * da * (1 - a)) / oa, oa)

    def fill(self, inside, paint, box=None):
        """Paints where inside(x, y) holds; paint is a colour or a function of (x, y)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SAMPLES
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    colour = paint(x + 0.5, y + 0.5) if callable(paint) else paint
                    self.blend(x, y, colour, hits / (SAMPLES * SAMPLES))

    def png(self):
        rows = b""
        for row in self.px:
            line = bytearray([0])
            for r, g, b, a in row:
                line += bytes(max(0, min(255, int(round(v * 255)))) for v in (r, g, b, a))
            rows += bytes(line)

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


def rgb(text, alpha=1.0):
    text = text.lstrip("#")
    return (int(text[0:2], 16) / 255, int(text[2:4], 16) / 255, int(text[4:6], 16) / 255, alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def vertical(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / max(1e-6, y1 - y0))))


# ---- Shapes: functions of a point answering whether it is inside ----

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x >= x1 or y < y0 or y >= y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, half_width):
    """A stroke from a to b with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx - x, ay + t * dy - y
        return px * px + py * py <= half_width * half_width
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# ---- The palette ----

RIM = rgb("#10295a")          # dark rim: the outline on light panels
BODY_TOP = rgb("#4d8ff0")
BODY_BOTTOM = rgb("#2457b8")
SCREEN_TOP = rgb("#1c3f86")
SCREEN_BOTTOM = rgb("#14306a")
ANTENNA = rgb("#5a96f2")
FOOT = rgb("#2f66cc")
TIME = rgb("#ffc247")         # the time at the start of a listing row
TITLE = rgb("#ffffff")
LINK = rgb("#1a5fb4")
LINK_DARK = rgb("#0b3d91")
WHITE = rgb("#ffffff")


def television(size, rows, detail=False):
    """The tray and application picture: a television whose screen shows listing rows."""
    c = Canvas(size, size)
    s = size / 16.0
    antenna = max(3, round(size * 0.19))
    foot = max(1, round(size * 0.07))
    top, bottom = antenna, size - foot
    radius = max(1.5, size * 0.14)

    # The antenna: two light rods, which read against dark panels and light ones.
    mid = size / 2.0
    for dx in (-1, 1):
        c.fill(segment(mid, top + 0.5, mid + dx * size * 0.22, 0.9 * s, 0.5 * s if detail else 0.7), ANTENNA)
    # Feet in the colour of the case.
    for x0 in (size * 0.2, size * 0.64):
        c.fill(rounded_rect(x0, bottom - 1, x0 + size * 0.16, size, 0.5), FOOT)

    # The body: rim, then the blue case, then the screen.
    c.fill(rounded_rect(0, top, size, bottom, radius), RIM)
    rim = 1.0 if size < 40 else size / 32.0
    c.fill(rounded_rect(rim, top + rim, size - rim, bottom - rim, radius - rim),
           vertical(BODY_TOP, BODY_BOTTOM, top, bottom))
    inset = max(2, round(size * 0.125))
    sx0, sy0, sx1, sy1 = inset, top + inset, size - inset, bottom - inset
    c.fill(rounded_rect(sx0, sy0, sx1, sy1, max(0.5, radius * 0.45)), vertical(SCREEN_TOP, SCREEN_BOTTOM, sy0, sy1))

    # Listing rows: an amber time and a white title of varying length.
    thickness = max(2, round(size / 11.0)) if rows < 3 or size >= 24 else 1 + (size >= 22)
    gap = (sy1 - sy0 - rows * thickness) / float(rows + 1)
    pad = max(1, round(size * 0.07))
    lengths = [1.0, 0.7, 0.85, 0.6]
    for i in range(rows):
        y0 = round(sy0 + gap * (i + 1) + thickness * i)
        x0 = sx0 + pad
        time_width = max(2, round(size * 0.14))
        c.fill(rounded_rect(x0, y0, x0 + time_width, y0 + thickness, 0.4 * s if detail else 0.01), TIME)
        tx0 = x0 + time_width + max(1, round(size * 0.06))
        tx1 = tx0 + (sx1 - pad - tx0) * lengths[i % len(lengths)]
        c.fill(rounded_rect(tx0, y0, round(tx1), y0 + thickness, 0.4 * s if detail else 0.01), TITLE)

    if detail:
        # A soft gloss over the upper part of the case.
        gloss = minus(rounded_rect(rim, top + rim, size - rim, top + (bottom - top) * 0.45, radius - rim),
                      rounded_rect(sx0, sy0, sx1, sy1, radius * 0.45))
        c.fill(gloss, lambda x, y: (1, 1, 1, 0.18 * (1 - (y - top) / ((bottom - top) * 0.45))))
    return c


def envelope(size, paper, flap, edge, heart=None):
    """Recommending to a friend: an envelope, optionally sealed with a small heart."""
    c = Canvas(size, size)
    h = size * 0.72
    x0, y0, x1, y1 = 0.5, (size - h) / 2.0, size - 0.5, (size + h) / 2.0
    c.fill(rounded_rect(x0, y0, x1, y1, 1.2), edge)
    c.fill(rounded_rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 0.6), paper)
    c.fill(polygon([(x0 + 1, y0 + 1), (x1 - 1, y0 + 1), (size / 2.0, y0 + h * 0.62)]), flap)
    c.fill(polygon([(x0 + 2.4, y0 + 1), (x1 - 2.4, y0 + 1), (size / 2.0, y0 + h * 0.62 - 1.4)]), paper)
    if heart:
        hx, hy, r = size * 0.70, y0 + h * 0.70, size * 0.11
        shape = union(circle(hx - r * 0.95, hy - r * 0.45, r), circle(hx + r * 0.95, hy - r * 0.45, r),
                      polygon([(hx - r * 1.9, hy - r * 0.15), (hx + r * 1.9, hy - r * 0.15), (hx, hy + r * 2.0)]))
        halo = union(circle(hx - r * 0.95, hy - r * 0.45, r + 1), circle(hx + r * 0.95, hy - r * 0.45, r + 1),
                     polygon([(hx - r * 1.9 - 1, hy - r * 0.15), (hx + r * 1.9 + 1, hy - r * 0.15), (hx, hy + r * 2.0 + 1.4)]))
        c.fill(halo, paper)
        c.fill(shape, heart)
    return c


def info(size, fill, letter):
    """The programme details: a round "i"."""
    c = Canvas(size, size)
    centre = size / 2.0
    c.fill(circle(centre, centre, centre - 0.25), fill)
    w = size / 14.0
    c.fill(circle(centre, size * 0.29, 1.05 * w), letter)
    c.fill(rounded_rect(centre - 0.95 * w, size * 0.42, centre + 0.95 * w, size * 0.78, 0.3), letter)
    return c


def star(size, fill, edge):
    """A favourite: a five-pointed star."""
    c = Canvas(size, size)
    centre, outer = size / 2.0, size / 2.0 - 0.3
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else outer * 0.45
        angle = -math.pi / 2 + i * math.pi / 5
        points.append((centre + r * math.cos(angle), centre + 0.6 + r * math.sin(angle)))
    c.fill(polygon(points), edge)
    inner = [(centre + (x - centre) * 0.72, centre + 0.6 + (y - centre - 0.6) * 0.72) for x, y in points]
    c.fill(polygon(inner), fill)
    return c


def bell(size, fill, edge):
    """A reminder: an alarm bell with its clapper."""
    c = Canvas(size, size)
    centre = size / 2.0
    body = union(circle(centre, size * 0.42, size * 0.3),
                 rounded_rect(centre - size * 0.3, size * 0.42, centre + size * 0.3, size * 0.72, 0.5),
                 rounded_rect(centre - size * 0.42, size * 0.66, centre + size * 0.42, size * 0.78, 0.6))
    c.fill(body, edge)
    inner = union(circle(centre, size * 0.42, size * 0.22),
                  rounded_rect(centre - size * 0.22, size * 0.42, centre + size * 0.22, size * 0.7, 0.4))
    c.fill(inner, fill)
    c.fill(circle(centre, size * 0.86, size * 0.1), edge)
    c.fill(circle(centre, size * 0.1, size * 0.08), edge)
    return c


def magnifier(size, glass, edge):
    """A saved search: a magnifying glass."""
    c = Canvas(size, size)
    r = size * 0.3
    cx = cy = size * 0.4
    c.fill(circle(cx, cy, r + size * 0.08), edge)
    c.fill(circle(cx, cy, r - size * 0.04), glass)
    c.fill(segment(cx + r * 0.8, cy + r * 0.8, size * 0.9, size * 0.9, size * 0.09), edge)
    return c


def contact_sheet(pictures, zoom=6):
    """Each picture on a light and on a dark panel, at its size and magnified."""
    panels = [rgb("#f0f0f0"), rgb("#2b2b2b")]
    biggest = max(p.width for p in pictures)
    cell, height = biggest * zoom + 8, biggest * (zoom + 1) + 16
    sheet = Canvas(cell * len(pictures), 2 * height)
    for row, panel in enumerate(panels):
        for y in range(row * height, (row + 1) * height):
            for x in range(sheet.width):
                sheet.px[y][x] = panel
        for i, picture in enumerate(pictures):
            ox, oy = i * cell + 4, row * height + 4
            for y in range(picture.height):
                for x in range(picture.width):
                    colour = picture.px[y][x]
                    sheet.blend(ox + x, oy + y, colour[:3] + (1.0,), colour[3])
                    for zy in range(zoom):
                        for zx in range(zoom):
                            sheet.blend(ox + x * zoom + zx, oy + biggest + 8 + y * zoom + zy, colour[:3] + (1.0,), colour[3])
    return sheet


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    arguments = sys.argv[1:]
    preview = None
    if "--preview" in arguments:
        at = arguments.index("--preview")
        preview = arguments[at + 1]
        del arguments[at:at + 2]
    out = arguments[0] if arguments else os.path.join(here, "..", "..", "themes", "default")
    images = os.path.join(out, "images")
    os.makedirs(images, exist_ok=True)
    pictures = {
        os.path.join(images, "tray-16.png"): television(16, 2),
        os.path.join(images, "tray-22.png"): television(22, 3),
        os.path.join(images, "tray-24.png"): television(24, 3),
        os.path.join(images, "tray-32.png"): television(32, 3),
        os.path.join(out, "Application-icon.png"): television(48, 3, detail=True),
        os.path.join(out, "recommend.png"): envelope(16, rgb("#ffffff"), rgb("#8fa9cc"), rgb("#5f7ea8"),
                                                     heart=rgb("#e0465f")),
        os.path.join(out, "recommend-hover.png"): envelope(16, rgb("#ffffff"), rgb("#3d6fb6"), LINK_DARK,
                                                           heart=rgb("#ff2f55")),
        os.path.join(images, "info.png"): info(14, LINK, WHITE),
        os.path.join(images, "recommend-programme.png"): envelope(14, rgb("#ffffff"), rgb("#8fa9cc"),
                                                                 rgb("#5f7ea8")),
        os.path.join(images, "marker-favourite.png"): star(14, rgb("#ffc247"), rgb("#a8650a")),
        os.path.join(images, "marker-reminder.png"): bell(14, rgb("#ffd34d"), rgb("#b3261e")),
        os.path.join(images, "marker-search.png"): magnifier(14, rgb("#d7e6fb"), LINK),
    }
    for path, canvas in pictures.items():
        with open(path, "wb") as f:
            f.write(canvas.png())
        print(os.path.relpath(path, out), "%dx%d" % (canvas.width, canvas.height))
    if preview:
        with open(preview, "wb") as f:
            f.write(contact_sheet(list(pictures.values())).png())


if __name__ == "__main__":
    main()
