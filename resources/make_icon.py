#!/usr/bin/env python3
"""Draws the Velmuro application icon and writes it as a Windows .ico file.

The picture: a monitor showing a landscape (sky, sun, two hills) with a round
orange badge holding a turning arrow: the wallpaper changes. It is drawn from
shapes at each size, so small sizes stay sharp, with 4 x 4 samples per pixel
for smooth edges. Standard library only.

    python3 resources/make_icon.py resources/velmuro.ico [preview.png]
"""

import math
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4

FRAME = (0x26, 0x30, 0x40)
SKY_TOP = (0x2F, 0x78, 0xC4)
SKY_BOTTOM = (0xA9, 0xD4, 0xF5)
SUN = (0xFF, 0xD2, 0x3F)
HILL_BACK = (0x2E, 0x7D, 0x32)
HILL_FRONT = (0x5C, 0xB8, 0x5C)
BADGE = (0xF5, 0x7C, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_arrow(x, y, cx, cy):
    """A ring turning clockwise, open at the top right, with its head there."""
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    angle = math.degrees(math.atan2(dy, dx)) % 360  # 0 = right, 90 = down
    if 0.070 <= r <= 0.110 and not (285 <= angle <= 350):
        return True
    # The head: a triangle at the ring's end (angle 285), pointing along it.
    end = math.radians(285)
    tip_dir = (math.sin(end), -math.cos(end))  # clockwise tangent, negated
    mid = (cx + 0.090 * math.cos(end), cy + 0.090 * math.sin(end))
    normal = (math.cos(end), math.sin(end))
    a = (mid[0] + normal[0] * 0.060, mid[1] + normal[1] * 0.060)
    b = (mid[0] - normal[0] * 0.060, mid[1] - normal[1] * 0.060)
    c = (mid[0] - tip_dir[0] * 0.075, mid[1] - tip_dir[1] * 0.075)
    return in_triangle(x, y, a, b, c)


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])

    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    negative = s1 < 0 or s2 < 0 or s3 < 0
    positive = s1 > 0 or s2 > 0 or s3 > 0
    return not (negative and positive)


def colour_at(x, y):
    """The colour at (x, y) in the unit square, or None where it is clear."""
    bx, by, br = 0.745, 0.745, 0.215
    d = math.hypot(x - bx, y - by)
    if d <= br:
        if d >= br - 0.025:
            return WHITE
        return WHITE if in_arrow(x, y, bx, by) else BADGE
    if in_rounded_rect(x, y, 0.12, 0.16, 0.88, 0.66, 0.015):
        if (x - 0.68) ** 2 + (y - 0.31) ** 2 <= 0.075 ** 2:
            return SUN
        if y > 0.50 + 0.09 * math.cos((x - 0.30) * 5.0):
            return HILL_FRONT
        if y > 0.47 + 0.07 * math.cos((x - 0.78) * 4.0):
            return HILL_BACK
        t = (y - 0.16) / 0.50
        return tuple(round(a + (b - a) * t) for a, b in zip(SKY_TOP, SKY_BOTTOM))
    if in_rounded_rect(x, y, 0.06, 0.10, 0.94, 0.72, 0.06):
        return FRAME
    if in_rounded_rect(x, y, 0.43, 0.70, 0.57, 0.86, 0.0):
        return FRAME
    if in_rounded_rect(x, y, 0.28, 0.83, 0.72, 0.90, 0.03):
        return FRAME
    return None


def render(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = colour_at(x, y)
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            if covered:
                row.append(tuple(round(t / covered) for t in total)
                           + (round(255 * covered / SAMPLES ** 2),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon bitmap: header, colours bottom-up, then the 1-bit mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def ico(images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return directory + entries + data


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    rendered = {size: render(size) for size in SIZES}
    # The largest image as PNG, as Windows expects it; the others as bitmaps.
    images = [(size, png(rows) if size >= 256 else dib(rows)) for size, rows in rendered.items()]
    with open(sys.argv[1], "wb") as out:
        out.write(ico(images))
    if len(sys.argv) == 3:
        with open(sys.argv[2], "wb") as out:
            out.write(png(rendered[256]))


if __name__ == "__main__":
    main()
