#!/usr/bin/env python3
"""Velmuro1 used as a person uses it, on a private X server (Xvfb) with a
private D-Bus session and the GSettings keyfile store in a private home:
the window is checked from outside (title, class, size hints, place, a
screenshot against the layout), a folder is typed and Enter pressed, and
the wallpaper is read back with gsettings.

    velmuro1_xvfb_test.py CASE PROGRAM OUTDIR
    velmuro1_xvfb_test.py --list   (the cases, for CMake)

  on_x11_as_a_person  the window under Xvfb, at scale 1 and 2
  on_wayland          starts on a Wayland compositor
  without_a_display   without any display: one line on stderr, status 1
  follows_the_desktop_theme  on GNOME, dark under a dark GTK theme, light
                      under a light one

Screenshots are left in OUTDIR. Needs Xvfb, xdotool, xprop, xwininfo,
xdpyinfo, xwd, ImageMagick's convert (to measure the label's words),
fc-match, dbus-daemon, gsettings and the GNOME desktop schemas; for Wayland,
weston.
"""

import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from process_support import (Failure, Sandbox, Screen, expect, find_window, grab_x,  # noqa: E402
                             main, read_picture, require_tools, run, start_bus, wait_until,
                             write_bitmap, xdotool)

CAPTION = "Desktop wallpaper"
# The 96-dpi form: client area, and each control's left, top, width, height.
CLIENT = (185, 105)
EDIT = (12, 24, 161, 21)
BUTTON = (55, 64, 75, 25)
FIRST = (0x20, 0x80, 0xE0)
SECOND = (0xE0, 0x80, 0x20)


def note(message):
    print("-- " + message, flush=True)


def sandbox_env(sandbox):
    return sandbox.env(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")


# --- without a display -------------------------------------------------------

def without_a_display(program, outdir):
    with Sandbox("velmuro1-xvfb-") as sandbox:
        dead_x = 4242
        while os.path.exists("/tmp/.X11-unix/X%d" % dead_x):
            dead_x += 1
        cases = [
            # name, environment given to the program
            ("nothing named", {}),
            ("an X server that does not answer", {"DISPLAY": ":%d" % dead_x}),
            ("a Wayland socket that does not answer",
             {"WAYLAND_DISPLAY": os.path.join(sandbox.runtime, "wayland-dead")}),
            ("both named, neither answers", {"DISPLAY": ":%d" % dead_x, "WAYLAND_DISPLAY": "wayland-dead"}),
        ]
        for name, extra in cases:
            result = run([program], check=False, timeout=20, env=dict(sandbox_env(sandbox), **extra))
            err = result.stderr
            expect(result.returncode == 1, "%s: exit status %d, expected 1; stderr: %s"
                   % (name, result.returncode, err))
            expect(len(err.splitlines()) == 1, "%s: expected one line on stderr, got: %s" % (name, err))
            expect(err.startswith("Velmuro1: no graphical display"), "%s: unclear message: %s" % (name, err))
            expect(result.stdout == "", "%s: wrote to stdout: %s" % (name, result.stdout))
            note("ok: %s: %s" % (name, err.strip()))


# --- on a Wayland compositor ---------------------------------------------------

def on_wayland(program, outdir):
    """Weston without a screen, and the program on it with no X server to
    fall back to: it must come up natively, stay up and be seen. The
    compositor places the window and the toolkit draws its frame, so place
    and layout are checked on X only; the screenshot is kept for a person
    to look at."""
    require_tools(["weston", "weston-screenshooter"])
    os.makedirs(outdir, exist_ok=True)
    with Sandbox("velmuro1-xvfb-") as sandbox:
        # No desktop named: nothing but the toolkit's own look is loaded.
        env = sandbox.env(GSETTINGS_BACKEND="keyfile")
        # A plain blue desktop without a panel, and no on-screen keyboard.
        config = os.path.join(sandbox.root, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\npanel-position=none\nbackground-color=0xff336699\n"
                    "[input-method]\npath=/bin/true\n")
        # In a process group of its own: weston signals its group when it stops.
        weston = sandbox.start(["weston", "--config=" + config, "--backend=headless-backend.so",
                                "--use-pixman", "--debug", "--socket=wayland-velmuro", "--idle-time=0",
                                "--width=640", "--height=480"], "weston.log", env=env,
                               start_new_session=True)
        socket = os.path.join(sandbox.runtime, "wayland-velmuro")

        def listening():
            expect(weston.poll() is None, "weston ended: " + sandbox.log("weston.log"))
            return os.path.exists(socket)

        wait_until(listening, "weston's socket:\n" + sandbox.log("weston.log"), 10)
        env["WAYLAND_DISPLAY"] = "wayland-velmuro"

        window = sandbox.start([program], "velmuro1.log", env=env)
        time.sleep(3)
        expect(window.poll() is None, "Velmuro1 ended on Wayland: " + sandbox.log("velmuro1.log"))
        said = sandbox.log("velmuro1.log")
        expect(not said, "Velmuro1 complained on Wayland: " + said)
        run(["weston-screenshooter"], env=env, cwd=sandbox.root, timeout=10)
        shots = [n for n in os.listdir(sandbox.root) if re.fullmatch(r"wayland-screenshot-.*\.png", n)]
        expect(shots, "no screenshot from weston")
        shot = os.path.join(outdir, "velmuro1-wayland.png")
        # The sandbox and the build folder may be on different file systems.
        shutil.move(os.path.join(sandbox.root, shots[0]), shot)
        # The window, with the frame the toolkit draws around it, covers at
        # least its client area of the desktop (drawn: neither the desktop's
        # blue nor black).
        picture = read_picture(shot)
        drawn = picture.width * picture.height - picture.count((0x33, 0x66, 0x99)) - picture.count((0, 0, 0))
        expect(drawn >= CLIENT[0] * CLIENT[1], "no window on the Wayland desktop (%d pixels drawn, %s)"
               % (drawn, shot))
        note("ok: came up natively on Wayland (%s)" % shot)


# --- on the X server -----------------------------------------------------------

def ink_box(picture, blank, x, y, w, h):
    """The box (x, y, w, h) of whatever differs from the colour `blank` in an
    area of a picture, in the picture's own pixels; None where nothing does."""
    xs, ys = [], []
    for row in range(max(0, y), min(picture.height, y + h)):
        for column in range(max(0, x), min(picture.width, x + w)):
            if picture.pixel(column, row) != blank:
                xs.append(column)
                ys.append(row)
    if not xs:
        return None
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def as_text(picture):
    """Text as black on white, whatever the colours of the face behind it:
    grey by luma, cut at the middle."""
    rgb = bytearray(len(picture.rgb))
    for i in range(0, len(rgb), 3):
        r, g, b = picture.rgb[i:i + 3]
        level = 255 if 0.212656 * r + 0.715158 * g + 0.072186 * b > 127.5 else 0
        rgb[i:i + 3] = bytes((level, level, level))
    return type(picture)(picture.width, picture.height, rgb)


WHITE = (255, 255, 255)


def near(actual, expected, tolerance):
    return abs(actual - expected) <= tolerance


def check_underline(text, name, box, s):
    """A mnemonic's underline: the first letter's ink goes lower than that of
    the letters after it (B-itm, C-ha: no descenders there)."""
    x, y, w, h = box
    first = ink_box(text, WHITE, x, y, 6 * s, h)
    rest = ink_box(text, WHITE, x + 8 * s, y, 8 * s, h)
    expect(first and rest, "%s: no letters where expected" % name)
    expect(first[1] + first[3] > rest[1] + rest[3], "%s: the mnemonic is not underlined" % name)


def label_width(s):
    """The label's words in the same font, drawn uncut, in pixels."""
    font = run(["fc-match", "-f", "%{file}", "MS Sans Serif:pixelsize=%d" % (11 * s)]).stdout
    width = run(["convert", "-density", "72", "-font", font, "-pointsize", str(11 * s),
                 "label:Bitmap folder:", "-trim", "-format", "%w", "info:"]).stdout
    return int(width), font


def check_layout(shot, s, path):
    """A screenshot of the window's client area against the layout at scale
    `s`: the frame of the edit box and of the button where they belong, the
    texts inside their controls with room to spare, each mnemonic
    underlined, and nothing drawn anywhere else."""
    size = (shot.width, shot.height)
    expect(size == (CLIENT[0] * s, CLIENT[1] * s), "window is %s, expected %s"
           % (size, (CLIENT[0] * s, CLIENT[1] * s)))
    # The window's face, taken from a corner no control covers.
    face = shot.pixel(0, 0)
    text = as_text(shot)

    # The edit box and the button: their frames, looked for in the area around them.
    for name, (ex, ey, ew, eh) in (("Edit1", EDIT), ("Button1", BUTTON)):
        box = ink_box(shot, face, (ex - 3) * s, (ey - 3) * s, (ew + 6) * s, (eh + 6) * s)
        expect(box, "%s: nothing drawn at %s (%s)" % (name, (ex, ey, ew, eh), path))
        expected = (ex * s, ey * s, ew * s, eh * s)
        expect(all(near(a, b, 1) for a, b in zip(box, expected)),
               "%s is drawn at %s, expected %s (%s)" % (name, box, expected, path))

    # The edit box's text (selected at start, so drawn on the selection
    # colour) stays inside the box's frame. (The folder it starts with lies
    # beside the program: in the build tree the path is longer than the box,
    # and scrolls.)
    box = ink_box(text, WHITE, (12 + 2) * s, (24 + 2) * s, (161 - 4) * s, (21 - 4) * s)
    expect(box, "Edit1 shows no text (%s)" % path)
    expect(box[0] + box[2] <= (12 + 161 - 2) * s, "Edit1's text crosses its frame: %s" % (box,))

    # The button's caption: inside the face with a margin all round, centred.
    box = ink_box(text, WHITE, (55 + 3) * s, (64 + 3) * s, (75 - 6) * s, (25 - 6) * s)
    expect(box, "Button1 shows no caption (%s)" % path)
    bx, by, bw, bh = box
    expect(bx > (55 + 3) * s and by > (64 + 3) * s and bx + bw < (55 + 75 - 3) * s
           and by + bh < (64 + 25 - 3) * s, "Button1's caption touches the edge of its face: %s" % (box,))
    expect(near(2 * bx + bw, (2 * 55 + 75) * s, 2 * s + 1), "Button1's caption is not centred: %s" % (box,))
    check_underline(text, "Button1", box, s)
    button_text_height = bh

    # The label: from 12,8 to the right, above the edit box. Its words must
    # be as wide as the same words in the same font drawn uncut.
    box = ink_box(text, WHITE, 9 * s, 5 * s, (185 - 9) * s, 19 * s)
    expect(box, "Label1 shows no text (%s)" % path)
    bx, by, bw, bh = box
    expect(near(bx, 12 * s, 2 * s) and by >= 8 * s, "Label1's text starts at %s, not at 12,8" % (box,))
    expect(by + bh <= 24 * s, "Label1's text runs into the edit box: %s" % (box,))
    uncut, font = label_width(s)
    expect(bw * 100 >= uncut * 95 - 100,
           "Label1's text is %d pixels wide, the same words uncut %d (%s): cut off" % (bw, uncut, font))
    expect(bh >= button_text_height, "Label1's text is cut off at the bottom: %s" % (box,))
    check_underline(text, "Label1", box, s)

    # Nothing else: with the three controls painted over, the window is blank.
    covered = [(bx - 1, by - 1, bx + bw, by + bh),
               (11 * s, 23 * s, 174 * s - 1, 46 * s - 1),
               (54 * s, 63 * s, 131 * s - 1, 90 * s - 1)]
    stray = [(x, y) for y in range(shot.height) for x in range(shot.width)
             if shot.pixel(x, y) != face
             and not any(x0 <= x <= x1 and y0 <= y <= y1 for x0, y0, x1, y1 in covered)]
    expect(not stray, "something is drawn outside the three controls, at %s (%s)" % (stray[:5], path))


class Session:
    """The private X server and session bus the window runs on."""

    def __init__(self, sandbox):
        self.sandbox = sandbox
        self.env = sandbox_env(sandbox)
        self.env["DISPLAY"] = Screen(sandbox).display
        self.env["DBUS_SESSION_BUS_ADDRESS"] = start_bus(
            sandbox, os.path.join(sandbox.runtime, "bus"), env=self.env)

    def wallpaper(self):
        return run(["gsettings", "get", "org.gnome.desktop.background", "picture-uri"],
                   env=self.env, timeout=20).stdout.strip()

    def wait_for_wallpaper(self, path):
        wanted = "'file://%s'" % path
        try:
            wait_until(lambda: self.wallpaper() == wanted, "the wallpaper " + wanted, 10, 0.1)
        except Failure:
            raise Failure("the wallpaper is %s, expected %s" % (self.wallpaper(), wanted))

    def type_folder(self, window, folder, select_all=False):
        xdotool(self.env, "windowfocus", "--sync", window)
        if select_all:
            xdotool(self.env, "key", "ctrl+a")
        xdotool(self.env, "type", "--delay", "5", folder)
        xdotool(self.env, "key", "Return")

    def visible(self, caption):
        return run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % caption], check=False,
                   env=self.env, timeout=10).returncode == 0

    def run_window(self, program, outdir, s):
        """One run of the program at scale `s`."""
        env = dict(self.env)
        if s != 1:
            env["QT_SCALE_FACTOR"] = str(s)
        log = "velmuro1-%dx.log" % s
        process = self.sandbox.start([program], log, env=env)

        def alive():
            expect(process.poll() is None, "Velmuro1 ended: " + self.sandbox.log(log))

        try:
            window = find_window(self.env, CAPTION, 10, alive)
        except Failure as failure:
            raise Failure("no window captioned %r (%s; it said: %s)"
                          % (CAPTION, failure, self.sandbox.log(log)))
        width, height = CLIENT[0] * s, CLIENT[1] * s

        props = run(["xprop", "-id", window, "WM_NAME", "WM_CLASS", "WM_NORMAL_HINTS",
                     "_MOTIF_WM_HINTS"], env=self.env, timeout=10).stdout
        expect('WM_CLASS(STRING) = "Velmuro1", "Velmuro"' in props, "window class: " + props)
        # The icon the title bar and task lists show: at least one picture,
        # given as width, height and that many pixels.
        icon = run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"], env=self.env, timeout=10).stdout
        sizes = re.match(r"_NET_WM_ICON = (\d+), (\d+)", icon)
        expect(sizes and int(sizes.group(1)) > 0 and int(sizes.group(2)) > 0
               and icon.count(",") >= 1 + int(sizes.group(1)) * int(sizes.group(2)),
               "the window has no icon: " + icon[:200])
        expect("program specified minimum size: %d by %d" % (width, height) in props
               and "program specified maximum size: %d by %d" % (width, height) in props,
               "the window is not fixed at %dx%d: %s" % (width, height, props))
        # Motif hints: flags, functions, decorations. Functions must leave
        # out minimise (8) and maximise (16), decorations the same buttons (32, 64).
        motif = re.search(r"^_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = (.*)$", props, re.M)
        expect(motif, "no Motif hints: " + props)
        fields = [int(v, 0) for v in re.split(r"[, ]+", motif.group(1).strip())]
        expect(fields[1] & 24 == 0 and fields[2] & 96 == 0,
               "the frame offers minimise or maximise: " + motif.group(1))

        # Centred on the screen (no window manager here, so no frame).
        screen = re.search(r"dimensions:\s*(\d+)x(\d+) pixels",
                           run(["xdpyinfo"], env=self.env, timeout=10).stdout)
        sw, sh = int(screen.group(1)), int(screen.group(2))
        info = run(["xwininfo", "-id", window], env=self.env, timeout=10).stdout
        x = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", info).group(1))
        expect(near(2 * x + width, sw, 2 * s) and near(2 * y + height, sh, 2 * s),
               "window at %d,%d is not centred on a %dx%d screen" % (x, y, sw, sh))

        time.sleep(0.3)  # let the first frame be drawn
        path = os.path.join(outdir, "velmuro1-%dx.png" % s)
        shot = grab_x(self.env, window)
        shot.save(path)
        check_layout(shot, s, path)
        note("ok: scale %d: window, place and layout (%s)" % (s, path))

        if s == 1:
            self.change_and_fail(window, outdir, alive, program)

        alive()
        self.sandbox.stop(process)

    def change_and_fail(self, window, outdir, alive, program):
        # First use: Enter on the folder the box starts with, Velmuro's own
        # bitmaps beside the program, sets one of them.
        shipped = os.path.realpath(os.path.join(os.path.dirname(program), "..", "share", "velmuro", "bitmaps"))
        xdotool(self.env, "windowfocus", "--sync", window)
        xdotool(self.env, "key", "Return")
        wait_until(lambda: self.wallpaper().startswith("'file://%s/" % shipped), "one of the shipped bitmaps in %s as "
                   "the wallpaper" % shipped, 10, 0.1)
        note("ok: the first Change sets one of Velmuro's own bitmaps: " + self.wallpaper())

        # The folder is typed over the selected start text, Enter changes.
        first = os.path.join(self.sandbox.folder("pictures"), "first.bmp")
        write_bitmap(first, FIRST, 8, 8)
        second = self.sandbox.folder("second", ["second.bmp"], SECOND, (8, 8))
        empty = self.sandbox.folder("empty")
        self.type_folder(window, os.path.dirname(first))
        self.wait_for_wallpaper(first)
        note("ok: typed a folder and pressed Enter: " + self.wallpaper())

        # An empty folder: the error box, which Enter closes; nothing changes.
        self.type_folder(window, empty, select_all=True)
        try:
            box = find_window(self.env, "Error", 10, alive)
        except Failure:
            raise Failure("no error box for a folder without bitmaps")
        grab_x(self.env, box).save(os.path.join(outdir, "velmuro1-error.png"))
        xdotool(self.env, "windowfocus", "--sync", box, "key", "Return")
        wait_until(lambda: not self.visible("Error"), "the error box to close", 10, 0.1)
        expect(self.wallpaper() == "'file://%s'" % first,
               "the error changed the wallpaper: " + self.wallpaper())
        note("ok: the error box came for an empty folder and closed with Enter")

        # The window is still there and still works.
        self.type_folder(window, second, select_all=True)
        self.wait_for_wallpaper(os.path.join(second, "second.bmp"))
        note("ok: the window still works after the error")


def on_x11_as_a_person(program, outdir):
    require_tools(["Xvfb", "xdpyinfo", "xdotool", "xprop", "xwininfo", "xwd", "convert", "fc-match",
                   "dbus-daemon", "gsettings"])
    os.makedirs(outdir, exist_ok=True)
    with Sandbox("velmuro1-xvfb-") as sandbox:
        session = Session(sandbox)
        for scale in (1, 2):
            session.run_window(program, outdir, scale)


def follows_the_desktop_theme(program, outdir):
    """On GNOME the window takes its colours from the GTK theme (through the
    toolkit's GTK platform theme): dark under a dark theme, light under a
    light one."""
    require_tools(["Xvfb", "xdotool", "xwd", "dbus-daemon"])
    plugins = [os.path.join(folder, "qt6", "plugins", "platformthemes", "libqgtk3.so")
               for folder in ("/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib")]
    expect(any(os.path.exists(p) for p in plugins),
           "the toolkit's GTK platform theme is not installed (qt6-gtk-platformtheme)")
    os.makedirs(outdir, exist_ok=True)
    with Sandbox("velmuro1-theme-") as sandbox:
        session = Session(sandbox)
        # theme, whether the window's background must be dark
        for theme, dark in (("Adwaita", False), ("Adwaita:dark", True)):
            env = dict(session.env, GTK_THEME=theme)
            log = "velmuro1-%s.log" % theme.replace(":", "-")
            process = sandbox.start([program], log, env=env)

            def alive():
                expect(process.poll() is None, "Velmuro1 ended: " + sandbox.log(log))

            window = find_window(env, CAPTION, 10, alive)
            time.sleep(0.3)  # let the first frame be drawn
            shot = grab_x(env, window)
            shot.save(os.path.join(outdir, "velmuro1-%s.png" % theme.replace(":", "-")))
            # The form's background, in the corner away from the controls.
            r, g, b = shot.pixel(3, shot.height - 3)
            light = (299 * r + 587 * g + 114 * b) // 1000
            expect(light < 100 if dark else light > 170,
                   "under the theme %s the window's background is %02x%02x%02x" % (theme, r, g, b))
            note("ok: %s: background %02x%02x%02x" % (theme, r, g, b))
            sandbox.stop(process)


CASES = {f.__name__: f for f in (on_x11_as_a_person, on_wayland, without_a_display,
                                 follows_the_desktop_theme)}


def run_case(argv):
    if len(argv) != 3 or argv[0] not in CASES:
        sys.exit("usage: %s {%s} PROGRAM OUTDIR" % (sys.argv[0], "|".join(CASES)))
    CASES[argv[0]](os.path.abspath(argv[1]), argv[2])


if __name__ == "__main__":
    main(CASES, run_case)
