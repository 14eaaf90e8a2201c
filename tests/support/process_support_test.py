#!/usr/bin/env python3
"""The process test support checked against what it stands for: the
bitmaps it writes read back by the format's rules, screenshots read from a
real X server and a real headless sway painted a known colour, a private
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
                             read_ppm, require_tools, run, start_bus, wait_until,
                             xorg_dummy_missing)

RED = (0xC8, 0x28, 0x1E)
BLUE = (0x1E, 0x78, 0xC8)


def read_bitmap(data):
    """A 24-bit bitmap read by the format's rules, independently of the
    writer: (width, height, rows of (R, G, B) from the top)."""
    magic, size, _, _, offset = struct.unpack_from("<2sIHHI", data)
    header, width, height, planes, bits, compression, image_size = struct.unpack_from("<IiiHHII", data, 14)
    expect(magic == b"BM" and size == len(data), "file size %d in a file of %d bytes" % (size, len(data)))
    expect(header == 40 and planes == 1 and bits == 24 and compression == 0,
           "header %d, planes %d, %d bits, compression %d" % (header, planes, bits, compression))
    stride = (width * 3 + 3) // 4 * 4
    expect(image_size == stride * abs(height) and offset + image_size == len(data),
           "image of %d bytes at %d, rows of %d" % (image_size, offset, stride))
    rows = []
    for y in range(abs(height)):
        row = data[offset + y * stride:offset + y * stride + 3 * width]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, len(row), 3)])
    return width, height, rows[::-1] if height > 0 else rows


def bitmaps(argv):
    # width, height, colour: each row length modulo 4, and a single pixel.
    for width, height, colour in ((1, 1, RED), (2, 2, BLUE), (3, 5, RED), (4, 4, BLUE),
                                  (5, 1, (0, 0, 0)), (64, 48, (255, 255, 255))):
        got_width, got_height, rows = read_bitmap(bitmap_bytes(colour, width, height))
        where = "%dx%d: " % (width, height)
        expect((got_width, got_height) == (width, height), where + "read as %dx%d" % (got_width, got_height))
        expect(all(pixel == colour for row in rows for pixel in row), where + "pixels %s" % rows[:2])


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
