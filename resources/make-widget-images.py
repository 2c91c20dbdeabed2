#!/usr/bin/env python3
"""Draws the widgets' images: the dial's pointer and face, the selector's arrow.

Not part of the build: run it by hand after changing the artwork and commit
the images it writes next to itself:

    python3 resources/make-widget-images.py

Standard library only. Shapes are rendered with 8x8 supersampling, so edges
are antialiased into the alpha channel.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 8


def write_png(path, width, height, rows):
    """rows: list of height lists, each of width (r, g, b, a) tuples."""
    raw = bytearray()
    for row in rows:
        raw.append(0)  # no filter
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def render(width, height, layers):
    """layers: list of (inside(x, y) -> bool, colour); later layers on top.
    Returns rows of premultiplied-then-unpremultiplied RGBA pixels."""
    rows = []
    n = SUPERSAMPLE
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(n):
                y = py + (sy + 0.5) / n
                for sx in range(n):
                    x = px + (sx + 0.5) / n
                    colour = None
                    for inside, c in reversed(layers):
                        if inside(x, y):
                            colour = c
                            break
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1.0
            samples = n * n
            alpha = acc[3] / samples
            if alpha <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(alpha * 255)))
        rows.append(row)
    return rows


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def inside(x, y):
        d1 = side(ax, ay, bx, by, x, y)
        d2 = side(bx, by, cx, cy, x, y)
        d3 = side(cx, cy, ax, ay, x, y)
        negative = d1 < 0 or d2 < 0 or d3 < 0
        positive = d1 > 0 or d2 > 0 or d3 > 0
        return not (negative and positive)
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def dial_arrow(file_name="dial-arrow.png", needle="#263238", tip="#d84315", hub="#2a6da4", cap="#ffffff"):
    # 26 x 92, pointing up. The dial turns it about the point iw/2 = 13 pixels
    # above its lower end, so the hub is centred at (13, 79).
    w, h = 26, 92
    hub_x, hub_y = 13.0, 79.0
    needle = hex_colour(needle)
    tip = hex_colour(tip)
    hub = hex_colour(hub)
    cap = hex_colour(cap)
    layers = [
        # tail below the hub
        (triangle(hub_x - 3.2, hub_y, hub_x + 3.2, hub_y, hub_x, h - 0.5), needle),
        # tapered needle from the hub to the top
        (triangle(hub_x - 3.4, hub_y, hub_x + 3.4, hub_y, hub_x, 0.5), needle),
        # a coloured tip, so the reading point stands out on the scale
        (triangle(hub_x - 1.05, 18.0, hub_x + 1.05, 18.0, hub_x, 0.5), tip),
        (disc(hub_x, hub_y, 9.0), hub),
        (disc(hub_x, hub_y, 7.2), needle),
        (disc(hub_x, hub_y, 2.6), cap),
    ]
    write_png(os.path.join(HERE, file_name), w, h, render(w, h, layers))


def dial_background():
    # The face plate's texture: a quiet vertical gradient from white to a
    # pale blue-grey, large enough that the 140 x 165 dial never tiles it.
    w, h = 160, 200
    top = hex_colour("#ffffff")
    bottom = hex_colour("#dfe9f1")
    rows = []
    for y in range(h):
        t = y / (h - 1)
        t = t * t * (3 - 2 * t)  # smoothstep: flat near both ends
        c = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
        rows.append([c + (255,)] * w)
    write_png(os.path.join(HERE, "dial-bg.png"), w, h, rows)


def down_xpm(file_name="down.xpm", edge="#A0A0A0", mid="#505050", full="#000000"):
    # 12 x 12 downward triangle on transparent, with two intermediate levels
    # for the slanted edges (black with greys by default).
    w, h = 12, 12
    shape = triangle(1.5, 3.5, 10.5, 3.5, 6.0, 9.0)
    n = SUPERSAMPLE
    levels = []
    for py in range(h):
        row = []
        for px in range(w):
            hits = sum(1 for sy in range(n) for sx in range(n)
                       if shape(px + (sx + 0.5) / n, py + (sy + 0.5) / n))
            row.append(hits / (n * n))
        levels.append(row)

    def symbol(coverage):
        if coverage >= 0.75:
            return "#"
        if coverage >= 0.4:
            return "+"
        if coverage >= 0.15:
            return "."
        return " "

    lines = ['/* XPM */', 'static const char *down_xpm[] = {',
             '"%d %d 4 1",' % (w, h),
             '"  c None",', '". c %s",' % edge, '"+ c %s",' % mid, '"# c %s",' % full]
    body = ['"' + "".join(symbol(c) for c in row) + '"' for row in levels]
    lines += [line + "," for line in body[:-1]] + [body[-1], "};"]
    with open(os.path.join(HERE, file_name), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    dial_arrow()
    # Night: a light needle and a brighter tip, readable on the dark faces.
    dial_arrow("dial-arrow-night.png", needle="#e6ebee", tip="#ff8a50", hub="#21add6", cap="#22272b")
    dial_background()
    down_xpm()
