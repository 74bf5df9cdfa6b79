#!/usr/bin/env python3
"""Draws Dovrel's icons and writes them to icons/.

The artwork is a vector description rendered at each size with anti-aliasing (coverage from
signed distances), so every size is drawn, not scaled. Run it by hand after changing the artwork
and commit the files it writes; the build never runs it.

    python3 tools/make_icons.py [output-directory]

Python 3 standard library only.
"""

import math
import os
import struct
import sys
import zlib

# ---- colours ---------------------------------------------------------------------------------

TEAL = (11, 122, 128)
INDIGO = (61, 52, 178)
WHITE = (255, 255, 255)
SCREEN = (13, 19, 38)
TITLE_BAR = (30, 39, 66)
PROMPT = (94, 234, 212)
DOTS = ((239, 99, 95), (244, 186, 74), (84, 204, 126))


def lerp(a, b, t):
    return a + (b - a) * t


def mix(c1, c2, t):
    return tuple(lerp(x, y, t) for x, y in zip(c1, c2))


def clamp01(v):
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


# ---- signed distances, in units of the whole image (0..1, y down) -----------------------------


def sd_round_box(px, py, cx, cy, hw, hh, r_left, r_right):
    """Box centred at (cx, cy) with half sizes (hw, hh), left and right corner radii."""
    x = px - cx
    y = py - cy
    r = r_right if x > 0.0 else r_left
    qx = abs(x) - hw + r
    qy = abs(y) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return min(max(qx, qy), 0.0) + outside - r


def sd_segment(px, py, ax, ay, bx, by, radius):
    """Capsule: the segment a-b widened by radius, with round ends."""
    pax = px - ax
    pay = py - ay
    bax = bx - ax
    bay = by - ay
    h = clamp01((pax * bax + pay * bay) / (bax * bax + bay * bay))
    return math.hypot(pax - bax * h, pay - bay * h) - radius


def sd_circle(px, py, cx, cy, r):
    return math.hypot(px - cx, py - cy) - r


def coverage(distance, pixel):
    """Share of a pixel inside the shape, from the distance of its centre to the edge."""
    return clamp01(0.5 - distance / pixel)


# ---- the Dovrel mark --------------------------------------------------------------------------

TILE_MARGIN = 0.035
TILE_RADIUS = 0.205

# The "D": a box with nearly square corners on the left and round ones on the right, hollowed
# by the same outline moved inwards by the stroke width.
D_LEFT, D_RIGHT = 0.285, 0.745
D_TOP, D_BOTTOM = 0.225, 0.775
D_STROKE = 0.125
D_CORNER = 0.045

# Up to this size the straight edges are moved to whole pixels (and the stroke made a whole
# number of pixels), so small icons stay crisp instead of smearing every edge over two pixels.
HINTED_UP_TO = 64


class Geometry:
    def __init__(self, size):
        def snap(v):
            return round(v * size) / size if size <= HINTED_UP_TO else v

        self.margin = snap(TILE_MARGIN)
        self.left = snap(D_LEFT)
        self.right = snap(D_RIGHT)
        self.top = snap(D_TOP)
        self.bottom = snap(D_BOTTOM)
        self.stroke = max(snap(D_STROKE), 1.0 / size)


def tile_colour(px, py):
    # Deep teal at the top left to indigo at the bottom right, a little light from the top.
    t = clamp01((px * 0.55 + py * 0.45 - 0.05) / 0.9)
    base = mix(TEAL, INDIGO, t)
    glow = 0.06 * clamp01(1.0 - py / 0.55) ** 2
    return mix(base, WHITE, glow)


def d_distance(px, py, g):
    cx = (g.left + g.right) / 2
    cy = (g.top + g.bottom) / 2
    hw = (g.right - g.left) / 2
    hh = (g.bottom - g.top) / 2
    r_right = min(hw, hh)
    outer = sd_round_box(px, py, cx, cy, hw, hh, D_CORNER, r_right)
    inner = sd_round_box(px, py, cx, cy, hw - g.stroke, hh - g.stroke, 0.0,
                         max(r_right - g.stroke, 0.0))
    return max(outer, -inner)


def render_mark(size):
    """RGBA rows of the mark at size x size pixels, straight (not premultiplied) alpha."""
    g = Geometry(size)
    pixel = 1.0 / size
    half = 0.5 - g.margin
    rows = []
    for j in range(size):
        py = (j + 0.5) * pixel
        row = bytearray()
        for i in range(size):
            px = (i + 0.5) * pixel
            alpha = coverage(sd_round_box(px, py, 0.5, 0.5, half, half, TILE_RADIUS,
                                          TILE_RADIUS), pixel)
            if alpha <= 0.0:
                row += b"\0\0\0\0"
                continue
            colour = tile_colour(px, py)
            ink = coverage(d_distance(px, py, g), pixel)
            if ink > 0.0:
                colour = mix(colour, WHITE, ink)
            row += bytes(int(round(c)) for c in colour) + bytes((int(round(alpha * 255)),))
        rows.append(bytes(row))
    return rows


# ---- the terminal image -----------------------------------------------------------------------


def render_terminal(size):
    """RGB rows: a terminal window with a ">_" prompt on the mark's gradient, fully opaque."""
    pixel = 1.0 / size
    win_l, win_r, win_t, win_b = 0.085, 0.915, 0.13, 0.87
    bar_b = 0.245
    radius = 0.06
    cx = (win_l + win_r) / 2
    cy = (win_t + win_b) / 2
    hw = (win_r - win_l) / 2
    hh = (win_b - win_t) / 2
    stroke = 0.036
    chevron = ((0.215, 0.40), (0.355, 0.525), (0.215, 0.65))
    underscore = ((0.43, 0.665), (0.60, 0.665))
    rows = []
    for j in range(size):
        py = (j + 0.5) * pixel
        row = bytearray()
        for i in range(size):
            px = (i + 0.5) * pixel
            colour = tile_colour(px, py)
            window = coverage(sd_round_box(px, py, cx, cy, hw, hh, radius, radius), pixel)
            if window > 0.0:
                inside = TITLE_BAR if py < bar_b else SCREEN
                # Blend the bar into the screen over one pixel, so the seam is smooth too.
                if abs(py - bar_b) < pixel:
                    inside = mix(TITLE_BAR, SCREEN, clamp01((py - bar_b) / pixel + 0.5))
                colour = mix(colour, inside, window)
                for k, dot in enumerate(DOTS):
                    d = sd_circle(px, py, 0.155 + k * 0.062, (win_t + bar_b) / 2, 0.02)
                    colour = mix(colour, dot, coverage(d, pixel))
                (ax, ay), (bx, by), (ex, ey) = chevron
                d = min(sd_segment(px, py, ax, ay, bx, by, stroke),
                        sd_segment(px, py, bx, by, ex, ey, stroke))
                d = min(d, sd_segment(px, py, *underscore[0], *underscore[1], stroke))
                colour = mix(colour, PROMPT, coverage(d, pixel))
            row += bytes(int(round(c)) for c in colour)
        rows.append(bytes(row))
    return rows


# ---- PNG --------------------------------------------------------------------------------------


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa = abs(p - a)
    pb = abs(p - b)
    pc = abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp):
    """Each row with the filter that gives the smallest sum of signed residuals."""
    out = bytearray()
    previous = bytes(len(rows[0]))
    for row in rows:
        n = len(row)
        left = bytes(bpp) + row[:-bpp]
        up_left = bytes(bpp) + previous[:-bpp]
        candidates = [
            row,
            bytes((row[k] - left[k]) & 0xFF for k in range(n)),
            bytes((row[k] - previous[k]) & 0xFF for k in range(n)),
            bytes((row[k] - ((left[k] + previous[k]) >> 1)) & 0xFF for k in range(n)),
            bytes((row[k] - paeth(left[k], previous[k], up_left[k])) & 0xFF for k in range(n)),
        ]
        scores = [sum(b if b < 128 else 256 - b for b in c) for c in candidates]
        best = scores.index(min(scores))
        out.append(best)
        out += candidates[best]
        previous = row
    return bytes(out)


def ihdr(size, colour_type):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, colour_type, 0, 0, 0))


def png_rgba(rows):
    """Colour type 6, one IDAT, nothing else."""
    size = len(rows)
    data = zlib.compress(filter_rows(rows, 4), 9)
    return b"\x89PNG\r\n\x1a\n" + ihdr(size, 6) + chunk(b"IDAT", data) + chunk(b"IEND", b"")


def png_terminal(rows):
    """Colour type 2 with colour and metadata chunks, the image data in ten IDAT chunks."""
    size = len(rows)
    data = zlib.compress(filter_rows(rows, 3), 9)
    parts = 10
    step = -(-len(data) // parts)
    idats = b"".join(chunk(b"IDAT", data[k * step:(k + 1) * step]) for k in range(parts))
    chrm = struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000)
    return (b"\x89PNG\r\n\x1a\n" + ihdr(size, 2) +
            chunk(b"gAMA", struct.pack(">I", 45455)) +
            chunk(b"cHRM", chrm) +
            chunk(b"bKGD", struct.pack(">3H", *SCREEN)) +
            chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1)) +
            chunk(b"tIME", struct.pack(">HBBBBB", 2026, 1, 1, 0, 0, 0)) +
            chunk(b"tEXt", b"Title\0Dovrel terminal") +
            chunk(b"tEXt", b"Software\0Dovrel tools/make_icons.py") +
            idats + chunk(b"IEND", b""))


# ---- icon containers --------------------------------------------------------------------------


def ico(entries):
    """Windows icon with PNG-compressed images, in the order given."""
    header = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(header) + 16 * len(entries)
    directory = b""
    for size, data in entries:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return header + directory + b"".join(data for _, data in entries)


def icns(entries):
    """Apple icon family of PNG-based entries: (type, PNG data)."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "icons")
    os.makedirs(out, exist_ok=True)

    def write(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")

    marks = {}
    pngs = {}
    for size in (16, 24, 32, 48, 64, 128, 256, 512):
        marks[size] = render_mark(size)
        pngs[size] = png_rgba(marks[size])

    write("default.png", pngs[512])
    write("terminal.png", png_terminal(render_terminal(512)))
    for size in (16, 24, 32, 48, 64, 128, 256):
        write(f"{size}x{size}.png", pngs[size])
    write("128x128@2x.png", pngs[256])
    # The window icon: exactly the pixels that 32x32.png stores.
    write("32x32.rgba", b"".join(marks[32]))
    write("icon.ico", ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]))
    write("icon.icns", icns([
        (b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
        (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512]),
        (b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic13", pngs[256]), (b"ic14", pngs[512]),
    ]))


if __name__ == "__main__":
    main()
