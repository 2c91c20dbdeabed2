#!/usr/bin/env python3
"""Draws the window's and the help pages' images: the transport and tool
glyphs (Day and Night), the egg logo in every icon size, the vertical name
strip, the Night dial faces, the help banner and the help pages' sketches of
the window.

Not part of the build: run it by hand after changing the artwork and commit
the images it writes next to itself:

    python3 resources/make-app-images.py

Standard library only; the PNG writer, the colour parser and the basic shapes
come from make-widget-images.py beside it. Shapes are rendered with 8x8
supersampling wherever a pixel straddles an edge, so edges are antialiased
into the alpha channel; pixels wholly inside one shape take one sample.
"""

import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))

_spec = importlib.util.spec_from_file_location(
    "widget_images", os.path.join(HERE, "make-widget-images.py"))
widget_images = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(widget_images)

write_png = widget_images.write_png
hex_colour = widget_images.hex_colour
triangle = widget_images.triangle
disc = widget_images.disc
rect = widget_images.rect
down_xpm = widget_images.down_xpm

SUPERSAMPLE = 8

# Palette. The transport glyphs are shared by both appearances and also sit on
# the bright blue of a pressed or checked button (the play button while
# playing shows the pause glyph on it): a deep blue core reads on white and on
# that blue, and a white rim carries it on the Night background.
TRANSPORT = "#17476e"
TRANSPORT_RIM = "#ffffff"
RIM_UNITS = 1.1
DAY_INK = "#1e272c"
NIGHT_INK = "#eef3f6"
NIGHT_PLAY = "#d8eefa"
STRIP_TOP = "#2d649f"
STRIP_BOTTOM = "#21add6"
EGG_LIGHT = "#fffaf0"
EGG_SHADE = "#e8d9bd"


# ---------------------------------------------------------------- rendering

def render(width, height, layers, scale=1.0):
    """layers: list of (inside(x, y) -> bool, colour); later layers on top.
    A colour is an (r, g, b) tuple, a function (x, y) -> (r, g, b) for a
    gradient, or None to punch a transparent hole through the layers below.
    Shapes are given in design units: pixel coordinates divided by scale."""
    n = SUPERSAMPLE
    ordered = list(reversed(layers))

    def hit(x, y):
        x /= scale
        y /= scale
        for index, (inside, colour) in enumerate(ordered):
            if inside(x, y):
                return index, colour, x, y
        return None, None, x, y

    def shade(colour, x, y):
        return colour(x, y) if callable(colour) else colour

    rows = []
    probes = [(0.02, 0.02), (0.98, 0.02), (0.02, 0.98), (0.98, 0.98), (0.5, 0.5)]
    for py in range(height):
        row = []
        for px in range(width):
            first = [hit(px + dx, py + dy) for dx, dy in probes]
            if all(h[0] == first[0][0] for h in first):
                index, colour, x, y = first[4]
                if index is None or colour is None:
                    row.append((0, 0, 0, 0))
                else:
                    c = shade(colour, x, y)
                    row.append((round(c[0]), round(c[1]), round(c[2]), 255))
                continue
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    index, colour, x, y = hit(px + (sx + 0.5) / n, py + (sy + 0.5) / n)
                    if index is None or colour is None:
                        continue
                    c = shade(colour, x, y)
                    acc[0] += c[0]
                    acc[1] += c[1]
                    acc[2] += c[2]
                    acc[3] += 1.0
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                            round(acc[2] / acc[3]), round(acc[3] / (n * n) * 255)))
        rows.append(row)
    return rows


def save(name, width, height, layers, scale=1.0):
    path = os.path.join(HERE, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    write_png(path, width, height, render(width, height, layers, scale))


# ------------------------------------------------------------------ shapes

def segment(ax, ay, bx, by, width):
    """A stroke from a to b with round ends."""
    half = width / 2.0
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        ex, ey = ax + t * dx - x, ay + t * dy - y
        return ex * ex + ey * ey <= half * half
    return inside


def polyline(points, width):
    parts = [segment(*points[i], *points[i + 1], width) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def ring(cx, cy, outer, inner, from_degrees=None, to_degrees=None):
    """An annulus, optionally only the part between two angles (degrees,
    counter-clockwise from the right on screen, y pointing down)."""
    def inside(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (inner * inner <= d2 <= outer * outer):
            return False
        if from_degrees is None:
            return True
        angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
        span = (to_degrees - from_degrees) % 360.0
        return (angle - from_degrees) % 360.0 <= span
    return inside


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def egg(cx, cy, rx, ry):
    """An egg standing on its broad end: narrower above the centre."""
    def inside(x, y):
        v = (y - cy) / ry
        width = rx * (1.0 + 0.16 * v)
        return (x - cx) ** 2 / (width * width) + v * v <= 1.0
    return inside


def dilated(shape, radius):
    """The shape grown by about radius on every side."""
    offsets = [(radius * math.cos(a * math.pi / 8), radius * math.sin(a * math.pi / 8)) for a in range(16)]
    return lambda x, y: shape(x, y) or any(shape(x + dx, y + dy) for dx, dy in offsets)


def rimmed(layers, rim_colour, radius):
    """Layers drawn over a rim of one colour around all of them."""
    inked = [shape for shape, colour in layers if colour is not None]
    outline = dilated(lambda x, y: any(shape(x, y) for shape in inked), radius)
    return [(outline, rim_colour)] + layers


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def translated(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def vertical_gradient(top, bottom, y0, y1):
    a, b = hex_colour(top), hex_colour(bottom)

    def colour(x, y):
        t = min(1.0, max(0.0, (y - y0) / (y1 - y0)))
        return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))
    return colour


def radial_shade(light, dark, cx, cy, radius):
    a, b = hex_colour(light), hex_colour(dark)

    def colour(x, y):
        t = min(1.0, math.hypot(x - cx, y - cy) / radius)
        t = t * t
        return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))
    return colour


# A small stroke alphabet on a 4 x 6 grid, enough for the name and the
# banner. Each letter is a list of polylines; "O" is drawn as a ring.
LETTERS = {
    "M": [[(0, 6), (0, 0), (2, 3.4), (4, 0), (4, 6)]],
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.8, 4.0), (3.2, 4.0)]],
    "L": [[(0, 0), (0, 6), (3.4, 6)]],
    "E": [[(3.4, 0), (0, 0), (0, 6), (3.4, 6)], [(0, 3), (2.8, 3)]],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "P": [[(0, 6), (0, 0), (2.8, 0), (3.8, 0.8), (3.8, 2.2), (2.8, 3), (0, 3)]],
    "O": "ring",
}


def text_shape(text, x, y, height, stroke):
    """Capital letters from LETTERS, top-left at (x, y), letter height in
    design units."""
    unit = height / 6.0
    shapes = []
    for ch in text:
        if ch == " ":
            x += 3 * unit
            continue
        glyph = LETTERS[ch]
        if glyph == "ring":
            cx, cy = x + 2 * unit, y + 3 * unit
            rx, ry = 2 * unit, 3 * unit
            half = stroke / 2.0
            shapes.append(lambda px, py, cx=cx, cy=cy, rx=rx, ry=ry, h=half:
                          ((px - cx) / (rx + h)) ** 2 + ((py - cy) / (ry + h)) ** 2 <= 1.0
                          and ((px - cx) / (rx - h)) ** 2 + ((py - cy) / (ry - h)) ** 2 >= 1.0)
            width = 4
        else:
            for line in glyph:
                shapes.append(polyline([(x + gx * unit, y + gy * unit) for gx, gy in line], stroke))
            width = max(gx for line in glyph for gx, _ in line)
        x += (width + 1.6) * unit
    return union(*shapes), x


# ------------------------------------------------------------------ glyphs
# Glyphs are designed on a 24-unit square and scaled to their pixel size.

def transport(layers):
    return rimmed(layers, hex_colour(TRANSPORT_RIM), RIM_UNITS)


def play_triangle(shift):
    return triangle(7.0 + shift, 4.5, 7.0 + shift, 19.5, 19.5 + shift, 12.0)


def play_icons():
    for size in (16, 22, 24, 32, 48, 64, 128):
        # Day: the arrow is moved right of the middle, where the eye puts a
        # triangle's centre, because the round button frames it.
        save("play-shifted-%d.png" % size, size, size,
             transport([(play_triangle(1.2), hex_colour(TRANSPORT))]), size / 24.0)
        # Night's arrows are pale; the 16-pixel one also stands in the help
        # pages' text on white, so it is drawn like the other transport glyphs.
        arrow = [(play_triangle(0.6), hex_colour(TRANSPORT if size == 16 else NIGHT_PLAY))]
        save("play-arrow-%d.png" % size, size, size, transport(arrow) if size == 16 else arrow, size / 24.0)


def rewind(ink):
    # Rewind to the start: a bar and two arrows pointing at it (22 x 22).
    return [(rounded_rect(3.5, 5, 6, 17, 0.8), ink),
            (triangle(13.0, 5, 13.0, 17, 6.5, 11), ink),
            (triangle(19.5, 5, 19.5, 17, 13.0, 11), ink)]


def loop(ink):
    # A ring open at the top right, an arrowhead closing it clockwise (22 x 22).
    return [(ring(11, 11, 8.0, 5.6, 80, 20), ink),
            (triangle(14.2, 1.6, 14.2, 9.4, 19.0, 5.2), ink)]


def transport_glyphs():
    blue = hex_colour(TRANSPORT)
    save("pause.png", 24, 24,
         transport([(rounded_rect(6, 5, 10, 19, 1.0), blue), (rounded_rect(14, 5, 18, 19, 1.0), blue)]))
    save("rewind.png", 22, 22, transport(rewind(blue)))
    save("loop.png", 22, 22, transport(loop(blue)))


def ping(ink):
    # Out of the program: an open tray and an arrow leaving it upwards right.
    return [(polyline([(3, 10), (3, 21), (14, 21)], 2.6), ink),
            (segment(8, 16, 18.5, 5.5, 2.6), ink),
            (triangle(11.0, 3.0, 21.0, 3.0, 21.0, 13.0), ink)]


def drum(ink):
    # A drum with two sticks crossed above its head.
    return [(rounded_rect(3, 12, 21, 22, 2.5), ink),
            (ellipse(12, 12, 9, 3.4), ink),
            (ellipse(12, 12, 7.0, 2.0), None),
            (segment(3.5, 1.5, 17, 9.5, 2.2), ink),
            (segment(20.5, 1.5, 7, 9.5, 2.2), ink)]


def lock(ink):
    # Designed in pixels of the 11 x 14 image.
    return [(ring(5.5, 5.5, 4.0, 2.4, 0, 180), ink),
            (rect(1.5, 5.5, 3.1, 7.0), ink),
            (rect(7.9, 5.5, 9.5, 7.0), ink),
            (rounded_rect(0.5, 6.5, 10.5, 13.5, 1.2), ink),
            (disc(5.5, 9.4, 1.25), None),
            (rect(4.9, 9.4, 6.1, 11.8), None)]


def options(ink):
    # Three sliders: more settings behind this button.
    layers = []
    for y, knob in ((5, 15), (12, 8), (19, 13)):
        layers.append((segment(3, y, 21, y, 2.0), ink))
        layers.append((disc(knob, y, 3.3), ink))
        layers.append((disc(knob, y, 1.6), None))
    return layers


def tool_glyphs():
    day, night = hex_colour(DAY_INK), hex_colour(NIGHT_INK)
    save("ping-16.png", 16, 16, ping(day), 16 / 24.0)
    save("ping-16-white.png", 16, 16, ping(night), 16 / 24.0)
    save("ping-12.png", 12, 12, ping(day), 12 / 24.0)
    save("drum-12.png", 12, 12, drum(day), 12 / 24.0)
    save("drum-12-white.png", 12, 12, drum(night), 12 / 24.0)
    save("lock-black-11x14.png", 11, 14, lock(hex_colour("#000000")))
    save("lock-white-11x14.png", 11, 14, lock(hex_colour("#ffffff")))
    save("options-12.png", 12, 12, options(hex_colour("#7d8a93")), 12 / 24.0)
    down_xpm("down-white.xpm", edge="#5F5F5F", mid="#AFAFAF", full="#FFFFFF")


# -------------------------------------------------------------------- logo

def egg_logo(cx, cy, r):
    """The egg with a wave across it, centred at (cx, cy), r its half height."""
    rx, ry = r * 0.74, r
    wave = []
    steps = 24
    for i in range(steps + 1):
        t = i / steps
        x = cx - rx * 0.95 + 2 * rx * 0.95 * t
        y = cy + r * 0.12 + math.sin(t * 2 * math.pi * 1.5) * r * 0.16
        wave.append((x, y))
    shell = egg(cx, cy, rx, ry)
    band = polyline(wave, r * 0.13)
    return [(shell, radial_shade(EGG_LIGHT, EGG_SHADE, cx - rx * 0.3, cy - ry * 0.35, r * 1.5)),
            (lambda x, y: shell(x, y) and band(x, y), vertical_gradient(STRIP_TOP, STRIP_BOTTOM, cy - r * 0.2, cy + r * 0.45))]


def egg_icons():
    frame = vertical_gradient(STRIP_TOP, STRIP_BOTTOM, 0, 24)
    # Round badge for every size.
    round_layers = [(disc(12, 12, 11.6), frame)] + egg_logo(12, 12.2, 8.6)
    # Square tile for the sizes where a square looks better on the desktop.
    square_layers = [(rounded_rect(0.5, 0.5, 23.5, 23.5, 4.5), frame)] + egg_logo(12, 12.2, 9.0)
    for size in (16, 22, 24, 32, 48, 64, 128, 256, 512):
        save("tallowmere/egg-icon-framed-%d.png" % size, size, size, round_layers, size / 24.0)
    for size in (16, 32, 128, 256, 512):
        save("tallowmere/egg-icon-framed-%dsq.png" % size, size, size, square_layers, size / 24.0)


def name_strip():
    # The program's name read from bottom to top, white on the strip's own
    # gradient (the label paints that; this image is transparent), with the
    # egg at the bottom. The label aligns it right and bottom.
    w, h = 26, 190
    text, end = text_shape("MALLEO", 0, 0, 13, 2.2)
    # Rotate: design x runs up the image from above the egg, design y across.
    base = h - 34

    def rotated(x, y):
        return text(base - y, x - 6.5)
    white = hex_colour("#ffffff")
    layers = [(rotated, white)] + egg_logo(13, h - 14, 11)
    write_png(os.path.join(HERE, "malleo-h1-vertical.png"), w, h, render(w, h, layers))


def night_dial_faces():
    # The Night face plates: dark, quietly lit from the top; the pitch dial's
    # ("flup") is lit from the bottom so the two dials read as a pair.
    w, h = 160, 200
    top, bottom = hex_colour("#3a434b"), hex_colour("#161a1e")
    for name, flip in (("gloomy-dial-bg.png", False), ("gloomy-dial-bg-flup.png", True)):
        rows = []
        for y in range(h):
            t = y / (h - 1)
            if flip:
                t = 1 - t
            t = t * t * (3 - 2 * t)
            c = tuple(round(top[i] + (bottom[i] - top[i]) * t) for i in range(3))
            rows.append([c + (255,)] * w)
        write_png(os.path.join(HERE, name), w, h, rows)


# -------------------------------------------------------------- help pages

def help_banner():
    w, h = 640, 72
    text, _ = text_shape("MALLEO HELP", 76, 22, 28, 4.2)
    layers = [(rounded_rect(0, 0, w, h, 8), vertical_gradient(STRIP_TOP, STRIP_BOTTOM, 0, h)),
              (text, hex_colour("#ffffff"))] + egg_logo(38, 36, 27)
    save("tavo-help/help-top.png", w, h, layers)


def dial_sketch(x, y, border, face):
    """A dial of the window in a sketch: plate, scale arc, pointer."""
    cx, cy = x + 70, y + 118
    return [(rounded_rect(x, y, x + 140, y + 150, 14), border),
            (rounded_rect(x + 3, y + 3, x + 137, y + 147, 12), face),
            (ring(cx, cy, 92, 89, 46, 134), hex_colour("#6a7780")),
            (segment(cx, cy, cx + 34, cy - 80, 3.0), hex_colour("#263238")),
            (disc(cx, cy, 7), hex_colour("#2a6da4"))]


def window_sketch(night, extras):
    """A simplified drawing of the main window, for the help pages."""
    main_w = 190
    w = 26 + 5 + main_w + (3 + 200 if extras else 0)
    h = 470
    bg = hex_colour("#22272b" if night else "#ffffff")
    ink = hex_colour("#d0d6da" if night else "#404040")
    accent = hex_colour("#21add6")
    face = vertical_gradient("#3a434b", "#161a1e", 0, 470) if night else vertical_gradient("#ffffff", "#dfe9f1", 0, 470)
    layers = [(rect(0, 0, w, h), bg),
              (rect(0, 0, 26, h), vertical_gradient(STRIP_TOP, STRIP_BOTTOM, 0, h)),
              (rect(26, 0, 31, h), hex_colour("#000000"))]
    x0 = 31 + (main_w - 140) / 2
    layers += dial_sketch(x0, 14, hex_colour("#000000" if night else "#2a6da4"), face)
    layers += dial_sketch(x0, 176, hex_colour("#000000" if night else "#2482b1"), face)
    mid = 31 + main_w / 2
    for cx, r in ((mid - 62, 20), (mid, 26), (mid + 62, 20)):
        layers += [(disc(cx, 362, r), hex_colour(TRANSPORT)), (disc(cx, 362, r - 3), bg)]
    layers.append((translated(play_triangle(1.2), mid - 12, 350),
                   hex_colour(NIGHT_PLAY if night else TRANSPORT)))
    layers += [(translated(shape, mid - 62 - 11, 351), ink) for shape, ink in rewind(hex_colour(TRANSPORT))]
    layers += [(translated(shape, mid + 62 - 11, 351), ink) for shape, ink in loop(hex_colour(TRANSPORT))]
    layers += [(rounded_rect(42, 396, 31 + main_w - 30, 418, 5), accent),
               (rounded_rect(45, 399, 31 + main_w - 33, 415, 3), bg),
               (rect(45, 399, 110, 415), accent),
               (rounded_rect(31 + main_w - 26, 398, 31 + main_w - 8, 416, 4), accent),
               (rounded_rect(42, 428, mid - 4, 456, 5), accent),
               (rounded_rect(45, 431, mid - 7, 453, 3), bg),
               (rounded_rect(mid + 4, 428, 31 + main_w - 8, 456, 5), accent),
               (rounded_rect(mid + 7, 431, 31 + main_w - 11, 453, 3), bg)]
    if extras:
        ex = 31 + main_w
        layers.append((rect(ex, 0, ex + 3, h), hex_colour("#000000")))
        boxes = ((12, 150, "#2a6da4"), (172, 96, "#2482b1"), (278, 110, "#1d9bc0"), (398, 34, "#21add6"))
        for top, height, colour in boxes:
            layers += [(rounded_rect(ex + 12, top, ex + 192, top + height, 5), hex_colour(colour)),
                       (rounded_rect(ex + 15, top + 3, ex + 189, top + height - 3, 3), bg)]
            for row in range(top + 14, top + height - 10, 22):
                layers.append((rect(ex + 24, row, ex + 80, row + 4), ink))
                layers.append((rounded_rect(ex + 100, row - 5, ex + 180, row + 9, 2), ink))
                layers.append((rounded_rect(ex + 102, row - 3, ex + 178, row + 7, 1), bg))
        layers += [(rounded_rect(ex + 112, 440, ex + 192, 464, 5), accent),
                   (rounded_rect(ex + 115, 443, ex + 189, 461, 3), bg)]
    return w, h, layers


def help_sketches():
    for name, night, extras in (("window.png", False, False),
                                ("window-extras.png", False, True),
                                ("window-night.png", True, False)):
        w, h, layers = window_sketch(night, extras)
        save("tavo-help/snaps/osx/" + name, w, h, layers)


if __name__ == "__main__":
    play_icons()
    transport_glyphs()
    tool_glyphs()
    egg_icons()
    name_strip()
    night_dial_faces()
    help_banner()
    help_sketches()
