#!/usr/bin/env python3
"""The process test support checked against what it stands for: the
bitmaps it writes read back by its reader, the reader against bitmaps put
together byte by byte (and files that are not bitmaps it knows),
screenshots read from a real X server and a real headless sway painted a known colour, a private
bus that answers, and the Xorg of two outputs (skipped where Xorg and its
dummy driver are not installed, or the test does not run as root).

usage: process_support_test.py CASE
       process_support_test.py --list   (the cases, for CMake)
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from process_support import (DummyScreen, Failure, Sandbox, Screen, Skip, Sway,  # noqa: E402
                             bitmap_bytes, expect, grab_wayland, grab_x, main, read_picture,
                             read_bitmap, read_ppm, require_tools, run, start_bus, wait_until,
                             xorg_dummy_missing)

RED = (0xC8, 0x28, 0x1E)
BLUE = (0x1E, 0x78, 0xC8)


def bitmap_file(width, height, bits, pixels, palette=b"", compression=0, masks=b"", top_down=False):
    """A bitmap put together here byte by byte, for the reader: `pixels` the
    rows as stored, already padded."""
    offset = 14 + 40 + len(masks) + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, compression,
                       len(pixels), 2835, 2835, len(palette) // 4, 0)
    return struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset) + info + masks + palette + pixels


def bitmaps(argv):
    # What bitmap_bytes writes, read back: each row length modulo 4, and a single pixel.
    for width, height, colour in ((1, 1, RED), (2, 2, BLUE), (3, 5, RED), (4, 4, BLUE),
                                  (5, 1, (0, 0, 0)), (64, 48, (255, 255, 255))):
        picture = read_bitmap(bitmap_bytes(colour, width, height))
        where = "%dx%d: " % (width, height)
        expect((picture.width, picture.height) == (width, height),
               where + "read as %dx%d" % (picture.width, picture.height))
        expect(picture.count(colour) == width * height, where + "pixels %s" % (picture.pixel(0, 0),))
    # Other layouts, two rows: RED on top, BLUE below.
    red24, blue24 = bytes(RED[::-1]) + b"\0", bytes(BLUE[::-1]) + b"\0"
    red32, blue32 = bytes(RED[::-1]) + b"\xff", bytes(BLUE[::-1]) + b"\xff"
    palette = bytes(BLUE[::-1]) + b"\0" + bytes(RED[::-1]) + b"\0"
    masks = struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)
    for name, data in (
            ("24 bits, bottom-up", bitmap_file(1, 2, 24, blue24 + red24)),
            ("24 bits, top-down", bitmap_file(1, 2, 24, red24 + blue24, top_down=True)),
            ("32 bits", bitmap_file(1, 2, 32, blue32 + red32)),
            ("32 bits, bit fields", bitmap_file(1, 2, 32, blue32 + red32, compression=3, masks=masks)),
            ("8 bits, palette", bitmap_file(1, 2, 8, b"\0\0\0\0\1\0\0\0", palette))):
        picture = read_bitmap(data)
        expect((picture.width, picture.height) == (1, 2) and picture.pixel(0, 0) == RED
               and picture.pixel(0, 1) == BLUE, "%s: read as %dx%d, %s over %s" % (
                   name, picture.width, picture.height, picture.pixel(0, 0), picture.pixel(0, 1)))
    good = bitmap_bytes(RED, 3, 3)
    for name, bad in (("empty", b""), ("a PNG", b"\x89PNG\r\n\x1a\n" + good[8:]),
                      ("cut short", good[:-5]), ("run-length", good[:30] + b"\1" + good[31:]),
                      ("16 bits", good[:28] + b"\x10" + good[29:]),
                      ("no width", good[:18] + b"\0\0\0\0" + good[22:]),
                      ("a palette index past the palette", bitmap_file(1, 1, 8, b"\5\0\0\0", palette))):
        try:
            read_bitmap(bad)
        except Failure:
            continue
        raise Failure("%s was read as a picture" % name)


def ppm(argv):
    # header, as written by different tools
    for header in (b"P6\n3 2\n255\n", b"P6 3 2 255\n", b"P6\n# made by a test\n3 2\n255\n",
                   b"P6\n3\n2\n255\t"):
        picture = read_ppm(header + bytes(RED) * 3 + bytes(BLUE) * 3)
        expect((picture.width, picture.height) == (3, 2), "%r: size %dx%d" % (header, picture.width,
                                                                               picture.height))
        expect(picture.pixel(2, 0) == RED and picture.pixel(0, 1) == BLUE,
               "%r: pixels %s %s" % (header, picture.pixel(2, 0), picture.pixel(0, 1)))
    for bad in (b"P5\n1 1\n255\n\0", b"P6\n1 1\n65535\n\0\0\0\0\0\0", b"P6\n1"):
        try:
            read_ppm(bad)
        except Failure:
            continue
        raise Failure("%r was read as a picture" % bad)


def paint_and_read(env, width, height):
    """The root painted in two colours, read back through xwd, and the
    saved PNG read back through ImageMagick where it is installed."""
    for colour in (RED, BLUE):
        run(["xsetroot", "-solid", "#%02x%02x%02x" % colour], env=env, timeout=20)
        picture = grab_x(env)
        expect((picture.width, picture.height) == (width, height),
               "the screen read as %dx%d" % (picture.width, picture.height))
        corners = [picture.at(fx, fy) for fx in (0, 1) for fy in (0, 1)]
        expect(corners == [colour] * 4, "painted #%02x%02x%02x, read %s" % (colour + (corners,)))
    cropped = picture.crop(width - 10, height - 5, 20, 20)
    expect((cropped.width, cropped.height) == (10, 5), "a crop over the edge is %dx%d"
           % (cropped.width, cropped.height))
    return picture


def x_screen(argv):
    require_tools(["Xvfb", "xdpyinfo", "xwd", "xsetroot"])
    with Sandbox("velmuro-support-") as sandbox:
        env = sandbox.env(DISPLAY=Screen(sandbox, size="640x480x24").display)
        picture = paint_and_read(env, 640, 480)
        if run(["convert", "-version"], check=False).stdout.startswith("Version: ImageMagick"):
            path = picture.save(os.path.join(sandbox.root, "screen.png"))
            again = read_picture(path)
            expect((again.width, again.height, again.rgb) == (640, 480, picture.rgb),
                   "the PNG written does not read back as the screen")


def sway_screen(argv):
    """Two headless outputs, each painted its own colour, read back through
    grim: each output alone, and the whole layout side by side."""
    require_tools(["sway", "swaymsg", "swaybg", "grim", "setpriv"])
    with Sandbox("velmuro-support-", readable_by_others=True) as sandbox:
        sway = Sway(sandbox, ["output HEADLESS-1 bg #%02x%02x%02x solid_color" % RED,
                              "output HEADLESS-2 bg #%02x%02x%02x solid_color" % BLUE], outputs=2)

        def shown(output, colour):
            picture = grab_wayland(sway.env, output)
            return picture if picture.at(0.5, 0.5) == colour else None

        for output, colour in (("HEADLESS-1", RED), ("HEADLESS-2", BLUE)):
            picture = wait_until(lambda: shown(output, colour), "%s to show its colour" % output)
            corners = [picture.at(fx, fy) for fx in (0, 1) for fy in (0, 1)]
            expect(corners == [colour] * 4, "%s: painted %s, read %s" % (output, colour, corners))
        whole = grab_wayland(sway.env)
        expect(whole.at(0.25, 0.5) == RED and whole.at(0.75, 0.5) == BLUE,
               "the layout reads %s and %s" % (whole.at(0.25, 0.5), whole.at(0.75, 0.5)))


def session_bus(argv):
    require_tools(["dbus-daemon", "dbus-send"])
    with Sandbox("velmuro-support-") as sandbox:
        env = sandbox.env()
        env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(sandbox, os.path.join(sandbox.runtime, "bus"), env=env)
        names = run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
                     "org.freedesktop.DBus.ListNames"], env=env, timeout=20).stdout
        expect("org.freedesktop.DBus" in names, "the private bus lists: " + names)


def xorg_two_outputs(argv):
    reason = xorg_dummy_missing()
    if reason:
        raise Skip(reason)
    require_tools(["xrandr", "xdpyinfo", "xwd", "xsetroot"])
    with Sandbox("velmuro-support-") as sandbox:
        screen = DummyScreen(sandbox, sandbox.root)
        expect([m[1:] for m in screen.monitors] == [(1920, 1080, 0, 0), (1920, 1080, 1920, 0)],
               "monitors %s" % screen.monitors)
        paint_and_read(sandbox.env(DISPLAY=screen.display), 3840, 1080)


CASES = {f.__name__: f for f in (bitmaps, ppm, x_screen, sway_screen, session_bus, xorg_two_outputs)}


def run_case(argv):
    if len(argv) != 1 or argv[0] not in CASES:
        sys.exit("usage: %s {%s}" % (sys.argv[0], "|".join(CASES)))
    CASES[argv[0]](argv)


if __name__ == "__main__":
    main(CASES, run_case)
