#!/usr/bin/env python3
"""Draws the desktop's icons of Quilvo Lite: the television of the tray and the application
(draw_default_theme.py), as PNG files for the hicolor icon theme at 16 to 256 pixels, each drawn
for its own pixel grid, and as a scalable SVG of the same shapes.

    tools/theme-art/draw_desktop_icons.py [OUT-FOLDER]

OUT-FOLDER (packaging/icons by default) receives hicolor/SIZExSIZE/apps/quilvolite.png and
hicolor/scalable/apps/quilvolite.svg. Running it again gives the same files byte for byte.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from draw_default_theme import (ANTENNA, BODY_BOTTOM, BODY_TOP, FOOT, RIM, SCREEN_BOTTOM,  # noqa: E402
                                SCREEN_TOP, TIME, TITLE, television)

SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def hex_colour(colour):
    return "#%02x%02x%02x" % tuple(int(round(v * 255)) for v in colour[:3])


def television_svg(size=48, rows=3):
    """The detailed television of television(size, rows, detail=True) as SVG shapes."""
    s = size / 16.0
    antenna = max(3, round(size * 0.19))
    foot = max(1, round(size * 0.07))
    top, bottom = antenna, size - foot
    radius = max(1.5, size * 0.14)
    mid = size / 2.0
    rim = 1.0 if size < 40 else size / 32.0
    inset = max(2, round(size * 0.125))
    sx0, sy0, sx1, sy1 = inset, top + inset, size - inset, bottom - inset
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' %
           (size, size, size, size), "<defs>",
           '<linearGradient id="body" x1="0" y1="%g" x2="0" y2="%g" gradientUnits="userSpaceOnUse">'
           '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>' %
           (top, bottom, hex_colour(BODY_TOP), hex_colour(BODY_BOTTOM)),
           '<linearGradient id="screen" x1="0" y1="%g" x2="0" y2="%g" gradientUnits="userSpaceOnUse">'
           '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>' %
           (sy0, sy1, hex_colour(SCREEN_TOP), hex_colour(SCREEN_BOTTOM)),
           '<linearGradient id="gloss" x1="0" y1="%g" x2="0" y2="%g" gradientUnits="userSpaceOnUse">'
           '<stop offset="0" stop-color="#ffffff" stop-opacity="0.18"/>'
           '<stop offset="1" stop-color="#ffffff" stop-opacity="0"/></linearGradient>' %
           (top, top + (bottom - top) * 0.45),
           '<clipPath id="upper"><rect x="0" y="0" width="%g" height="%g"/></clipPath>' %
           (size, top + (bottom - top) * 0.45), "</defs>"]
    for dx in (-1, 1):
        out.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g" stroke-linecap="round"/>' %
                   (mid, top + 0.5, mid + dx * size * 0.22, 0.9 * s, hex_colour(ANTENNA), s))
    for x0 in (size * 0.2, size * 0.64):
        out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="0.5" fill="%s"/>' %
                   (x0, bottom - 1, size * 0.16, size - bottom + 1, hex_colour(FOOT)))
    out.append('<rect x="0" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' %
               (top, size, bottom - top, radius, hex_colour(RIM)))
    out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="url(#body)"/>' %
               (rim, top + rim, size - 2 * rim, bottom - top - 2 * rim, radius - rim))
    out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="url(#screen)"/>' %
               (sx0, sy0, sx1 - sx0, sy1 - sy0, max(0.5, radius * 0.45)))
    thickness = max(2, round(size / 11.0))
    gap = (sy1 - sy0 - rows * thickness) / float(rows + 1)
    pad = max(1, round(size * 0.07))
    lengths = [1.0, 0.7, 0.85, 0.6]
    for i in range(rows):
        y0 = round(sy0 + gap * (i + 1) + thickness * i)
        x0 = sx0 + pad
        time_width = max(2, round(size * 0.14))
        out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' %
                   (x0, y0, time_width, thickness, 0.4 * s, hex_colour(TIME)))
        tx0 = x0 + time_width + max(1, round(size * 0.06))
        tx1 = round(tx0 + (sx1 - pad - tx0) * lengths[i % len(lengths)])
        out.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>' %
                   (tx0, y0, tx1 - tx0, thickness, 0.4 * s, hex_colour(TITLE)))
    # The gloss over the upper case, around the screen.
    out.append('<path clip-path="url(#upper)" fill="url(#gloss)" fill-rule="evenodd" d="'
               'M%g,%g h%g v%g h%g z M%g,%g h%g v%g h%g z"/>' %
               (rim, top + rim, size - 2 * rim, bottom - top - 2 * rim, -(size - 2 * rim),
                sx0, sy0, sx1 - sx0, sy1 - sy0, -(sx1 - sx0)))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "packaging", "icons")
    for size in SIZES:
        folder = os.path.join(out, "hicolor", "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        canvas = television(size, 2 if size < 22 else 3, detail=size >= 48)
        with open(os.path.join(folder, "quilvolite.png"), "wb") as f:
            f.write(canvas.png())
        print("hicolor/%dx%d/apps/quilvolite.png" % (size, size))
    folder = os.path.join(out, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "quilvolite.svg"), "w") as f:
        f.write(television_svg())
    print("hicolor/scalable/apps/quilvolite.svg")


if __name__ == "__main__":
    main()
