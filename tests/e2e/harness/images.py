"""The program's images as the window icon property holds them, and colour measures of screen
areas."""

import os
import struct
import zlib

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
ICONS_DIR = os.path.join(SOURCE_DIR, "icons")


def decode_png(path):
    """(width, height, RGBA bytes) of an 8-bit, non-interlaced RGB or RGBA PNG, samples as stored
    (gamma and colour chunks change nothing)."""
    with open(path, "rb") as source:
        data = source.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    index, idat, header = 8, [], None
    while index < len(data):
        length, kind = struct.unpack(">I4s", data[index:index + 8])
        body = data[index + 8:index + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
        index += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"{path}: unsupported PNG layout")
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    previous = bytearray(stride)
    out = bytearray()
    position = 0
    for _ in range(height):
        kind = raw[position]
        line = bytearray(raw[position + 1:position + 1 + stride])
        position += 1 + stride
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                predictor = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + predictor) & 0xFF
        previous = line
        if channels == 3:
            for i in range(0, stride, 3):
                out += line[i:i + 3] + b"\xff"
        else:
            out += line
    return width, height, bytes(out)


def rgba_to_argb(rgba):
    """The cardinals of _NET_WM_ICON for RGBA bytes (alpha in the high byte, not premultiplied)."""
    return [(rgba[i + 3] << 24) | (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]
            for i in range(0, len(rgba), 4)]


def standard_icon():
    """The standard window icon: 32 x 32 raw RGBA."""
    with open(os.path.join(ICONS_DIR, "32x32.rgba"), "rb") as source:
        return 32, 32, rgba_to_argb(source.read())


def png_icon(name):
    width, height, rgba = decode_png(os.path.join(ICONS_DIR, name))
    return width, height, rgba_to_argb(rgba)


def terminal_icon():
    return png_icon("terminal.png")


def default_icon():
    return png_icon("default.png")


def composite_mean(argb, background):
    """The mean colour of an image drawn over a plain background."""
    totals = [0.0, 0.0, 0.0]
    for value in argb:
        alpha = (value >> 24) / 255.0
        for channel, shift in enumerate((16, 8, 0)):
            totals[channel] += alpha * ((value >> shift) & 0xFF) + (1 - alpha) * background[channel]
    return tuple(total / len(argb) for total in totals)


def mean_colour(rows):
    pixels = [pixel for row in rows for pixel in row]
    return tuple(sum(p[channel] for p in pixels) / len(pixels) for channel in range(3))


def colour_distance(a, b):
    return sum((x - y) ** 2 for x, y in zip(a, b)) ** 0.5


def text_bands(rows, min_ink=1):
    """Horizontal bands of rows that hold ink (pixels far from the area's commonest colour), each
    as (top, bottom, left, right). Menu items show up as one band each."""
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)

    def ink(pixel):
        return colour_distance(pixel, background) > 96

    bands, current = [], None
    for y, row in enumerate(rows):
        xs = [x for x, pixel in enumerate(row) if ink(pixel)]
        if len(xs) >= min_ink:
            if current is None:
                current = [y, y, min(xs), max(xs)]
            else:
                current[1] = y
                current[2] = min(current[2], min(xs))
                current[3] = max(current[3], max(xs))
        elif current is not None:
            bands.append(tuple(current))
            current = None
    if current is not None:
        bands.append(tuple(current))
    return bands


def over_white(argb):
    """(r, g, b) of each ARGB pixel drawn over white."""
    out = []
    for value in argb:
        alpha = (value >> 24) / 255.0
        out.append(tuple(alpha * ((value >> shift) & 0xFF) + (1 - alpha) * 255
                         for shift in (16, 8, 0)))
    return out


_scaled_cache = {}


def scaled_over_white(image, width, height):
    """An image (width, height, ARGB) reduced to width x height by averaging, over white."""
    key = (id(image), width, height)
    if key not in _scaled_cache:
        source_width, source_height, argb = image
        pixels = over_white(argb)
        out = []
        for y in range(height):
            top, bottom = y * source_height // height, max(y * source_height // height + 1,
                                                            (y + 1) * source_height // height)
            for x in range(width):
                left, right = x * source_width // width, max(x * source_width // width + 1,
                                                              (x + 1) * source_width // width)
                total, count = [0.0, 0.0, 0.0], 0
                for sy in range(top, bottom, max(1, (bottom - top) // 4)):
                    row = sy * source_width
                    for sx in range(left, right, max(1, (right - left) // 4)):
                        pixel = pixels[row + sx]
                        total[0] += pixel[0]
                        total[1] += pixel[1]
                        total[2] += pixel[2]
                        count += 1
                out.append((total[0] / count, total[1] / count, total[2] / count))
        _scaled_cache[key] = (image, out)
    return _scaled_cache[key][1]


def scaled_difference(icon, image):
    """Mean per-channel difference (0-255) between an icon and `image` reduced to its size."""
    width, height, argb = icon
    reference = scaled_over_white(image, width, height)
    seen = over_white(argb)
    total = 0.0
    for a, b in zip(seen, reference):
        total += abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2])
    return total / (3 * len(seen))
