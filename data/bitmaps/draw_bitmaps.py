#!/usr/bin/env python3
"""Draws the bitmaps that come with Velmuro: the folder the programs offer on
Linux until the user chooses one of their own.

Each is 1920x1080 with 256 colours (8 bits a pixel, uncompressed, the most
widely read form of bitmap), about 2 MB. The pictures are soft gradients
and simple shapes, kept away from the left and right edges, so that a
desktop's "fill" placement may crop them to 16:10 or 4:3 without losing
anything. Gradients are dithered (an 8x8 ordered pattern), so they show no
bands with only 256 colours, and the edges of shapes are dithered too,
which draws them smooth.

The output is the same, byte for byte, at every run and on every machine:
no clock, no outside file, and the only random numbers come from seeded
generators. Python's standard library alone.

usage: draw_bitmaps.py FOLDER [NAME...]   (every picture when no NAME)
       draw_bitmaps.py --list
"""

import math
import os
import random
import struct
import sys

WIDTH, HEIGHT = 1920, 1080


def bayer(size=8):
    """The ordered-dither thresholds, each in (0, 1)."""
    m = [[0]]
    while len(m) < size:
        n = len(m)
        m = [[4 * m[y % n][x % n] + (0, 2, 3, 1)[(y // n) * 2 + x // n] for x in range(2 * n)]
             for y in range(2 * n)]
    return [[(v + 0.5) / (size * size) for v in row] for row in m]


# One row of thresholds for each of the pattern's rows, as long as a picture.
DITHER = [[row[x % 8] for x in range(WIDTH)] for row in bayer()]


def ramp(stops, count):
    """`count` colours along the stops, (position 0..1, (r, g, b)) in order."""
    colours = []
    for i in range(count):
        t = i / (count - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if t <= p1:
                f = (t - p0) / (p1 - p0)
                colours.append(tuple(round(a + (b - a) * f) for a, b in zip(c0, c1)))
                break
    return colours


def mix(a, b, f):
    return tuple(round(x + (y - x) * f) for x, y in zip(a, b))


def bitmap_bytes(palette, rows):
    """A bottom-up 8-bit BI_RGB bitmap of `rows` (top row first, each WIDTH
    palette indices) with `palette` (at most 256 (r, g, b))."""
    assert len(palette) <= 256 and len(rows) == HEIGHT and WIDTH % 4 == 0
    colours = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    colours += bytes(4 * (256 - len(palette)))
    offset = 14 + 40 + len(colours)
    pixels = b"".join(bytes(row) for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + colours + pixels


def level(t, count, d):
    """The dithered step of `t` (0..1) on a ramp of `count` colours."""
    i = int(t * (count - 1) + d)
    return 0 if i < 0 else count - 1 if i >= count else i


# ---- a landscape: sky with a glowing disc, two ranges of hills, stars --------

def ridge(waves, base):
    """A hill line: its height on every column, from (amplitude, period, phase)."""
    return [base + sum(a * math.sin(x / p + ph) for a, p, ph in waves) for x in range(WIDTH)]


def landscape(sky, far, near, disc, far_waves, near_waves, stars=0, seed=0):
    sky_n, far_n, near_n = 160, 48, 48
    palette = ramp(sky, sky_n) + ramp(far, far_n) + ramp(near, near_n)
    far_line = ridge(far_waves, 0.66 * HEIGHT)
    near_line = ridge(near_waves, 0.80 * HEIGHT)
    cx, cy, radius, glow_width, glow = disc
    # The glow is a Gaussian around the disc, so it separates into a factor
    # per column and one per row.
    glow_x = [math.exp(-((x - cx) ** 2) / (2 * glow_width ** 2)) for x in range(WIDTH)]
    sky_height = 0.72 * HEIGHT
    twinkles = {}
    rng = random.Random(seed)
    for _ in range(stars):
        x, y = rng.randrange(WIDTH), rng.randrange(int(0.55 * HEIGHT))
        if math.hypot(x - cx, y - cy) > 2.5 * radius:
            twinkles[(x, y)] = 0.55 + 0.35 * rng.random()
    rows = []
    for y in range(HEIGHT):
        d = DITHER[y % 8]
        gy = glow * math.exp(-((y - cy) ** 2) / (2 * glow_width ** 2))
        base = 0.92 * min(1.0, y / sky_height)
        dy2 = (y - cy) ** 2
        row = bytearray(WIDTH)
        for x in range(WIDTH):
            dx = d[x]
            if y + dx - 0.5 > near_line[x]:
                row[x] = sky_n + far_n + level((y - near_line[x]) / (HEIGHT - near_line[x] + 1), near_n, dx)
            elif y + dx - 0.5 > far_line[x]:
                row[x] = sky_n + level((y - far_line[x]) / (near_line[x] - far_line[x] + 40), far_n, dx)
            else:
                # Inside the disc the sky's last colour; its rim dithered.
                edge = radius - math.sqrt((x - cx) ** 2 + dy2)
                # The glow draws the sky towards its brightest colour short of
                # the disc's, never past it.
                t = 1.0 if edge + dx - 0.5 > 0 else 0.97 - (0.97 - base) * (1 - gy * glow_x[x])
                row[x] = level(t, sky_n, dx)
        for (x, sy), bright in twinkles.items():
            if sy == y or sy + 1 == y:
                for sx in (x, x + 1):
                    if sx < WIDTH and row[sx] < sky_n:
                        row[sx] = max(row[sx], int(bright * (sky_n - 1)))
        rows.append(row)
    return palette, rows


def dawn():
    return landscape(
        sky=[(0, (28, 40, 82)), (0.35, (86, 74, 138)), (0.6, (194, 110, 140)),
             (0.8, (245, 168, 128)), (0.93, (255, 214, 152)), (1, (255, 245, 218))],
        far=[(0, (132, 86, 126)), (1, (78, 54, 100))],
        near=[(0, (54, 40, 82)), (1, (22, 18, 44))],
        disc=(0.58 * WIDTH, 0.56 * HEIGHT, 64, 260, 0.8),
        far_waves=[(38, 310, 0.4), (22, 137, 1.3), (9, 61, 0.2)],
        near_waves=[(52, 420, 2.0), (18, 173, 0.0), (7, 71, 1.1)])


def night():
    return landscape(
        sky=[(0, (8, 10, 30)), (0.45, (22, 28, 68)), (0.8, (46, 56, 104)),
             (0.93, (84, 96, 150)), (0.965, (190, 198, 220)), (1, (244, 244, 236))],
        far=[(0, (40, 46, 86)), (1, (24, 28, 60))],
        near=[(0, (16, 20, 44)), (1, (6, 8, 20))],
        disc=(0.36 * WIDTH, 0.27 * HEIGHT, 58, 150, 0.55),
        far_waves=[(30, 360, 1.7), (16, 149, 0.6), (6, 57, 2.2)],
        near_waves=[(46, 510, 0.3), (20, 181, 2.4), (8, 67, 0.9)],
        stars=260, seed=1080)


def meadow():
    return landscape(
        sky=[(0, (70, 128, 196)), (0.55, (138, 186, 226)), (0.85, (206, 228, 238)),
             (0.95, (250, 246, 226)), (1, (255, 253, 240))],
        far=[(0, (112, 160, 132)), (1, (76, 128, 104))],
        near=[(0, (70, 130, 70)), (1, (34, 82, 44))],
        disc=(0.70 * WIDTH, 0.20 * HEIGHT, 52, 200, 0.5),
        far_waves=[(34, 280, 2.9), (20, 121, 0.8), (8, 53, 1.9)],
        near_waves=[(40, 460, 1.2), (24, 197, 2.8), (6, 83, 0.4)])


# ---- an abstract: translucent circles over a diagonal gradient -----------------

def lagoon():
    tones = 64
    base = ramp([(0, (14, 58, 84)), (0.5, (30, 118, 134)), (1, (112, 188, 172))], tones)
    light = (236, 250, 244)
    palette = [mix(c, light, 0.13 * layers) for layers in range(4) for c in base]
    circles = [(0.40 * WIDTH, 0.42 * HEIGHT, 300), (0.58 * WIDTH, 0.55 * HEIGHT, 250),
               (0.49 * WIDTH, 0.30 * HEIGHT, 170), (0.70 * WIDTH, 0.32 * HEIGHT, 120),
               (0.30 * WIDTH, 0.72 * HEIGHT, 140)]
    rows = []
    for y in range(HEIGHT):
        d = DITHER[y % 8]
        count = [0] * WIDTH
        for cx, cy, r in circles:
            if abs(y + 0.5 - cy) >= r:
                continue
            half = math.sqrt(r * r - (y + 0.5 - cy) ** 2)
            left, right = cx - half, cx + half
            first, last = math.ceil(left), math.floor(right)
            for x in range(max(first, 0), min(last, WIDTH)):
                count[x] += 1
            # The pixels the rim cuts through, by how much of them is inside.
            for x, inside in ((first - 1, first - left), (last, right - last)):
                if 0 <= x < WIDTH and inside > d[x]:
                    count[x] += 1
        fy = y / HEIGHT
        row = bytearray(WIDTH)
        for x in range(WIDTH):
            t = 0.62 * (1 - x / WIDTH) * 0.9 + 0.45 * fy
            row[x] = tones * min(count[x], 3) + level(min(1.0, t), tones, d[x])
        rows.append(row)
    return palette, rows


PICTURES = {"velmuro-dawn.bmp": dawn, "velmuro-lagoon.bmp": lagoon,
            "velmuro-meadow.bmp": meadow, "velmuro-night.bmp": night}


def draw(argv):
    if argv == ["--list"]:
        print("\n".join(PICTURES))
        return 0
    if not argv or any(name not in PICTURES for name in argv[1:]):
        sys.stderr.write(__doc__)
        return 2
    folder = argv[0]
    os.makedirs(folder, exist_ok=True)
    for name in argv[1:] or PICTURES:
        data = bitmap_bytes(*PICTURES[name]())
        # Whole or not at all: a build stopped half-way leaves no torn file.
        temporary = os.path.join(folder, "." + name + ".part")
        with open(temporary, "wb") as f:
            f.write(data)
        os.replace(temporary, os.path.join(folder, name))
    return 0


if __name__ == "__main__":
    sys.exit(draw(sys.argv[1:]))
