"""Test support for the drivers that run Velmuro's programs as processes: a
private home, X servers, private session buses, screenshots read into
pixels, bitmaps written to order and read back, one way to run a program and fail with
what it said, and the way a driver names its cases.

A driver keeps its cases in one place, the dict it hands to `main`; CMake
asks it for their names at configure time (`DRIVER --list`, see
cmake/PythonCases.cmake), so that no second list is kept by hand.

Processes that run beside a test are started through an owner: anything
with `start(args, log_name, **kwargs)` returning a Popen and `log(log_name)`
returning what it wrote. `Sandbox` is one; a driver with its own way of
starting processes (a login of a desktop shell, all in one process group)
may be another.
"""

import ctypes
import os
import pwd
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

STEP_SECONDS = 20
SKIPPED = 77  # the exit status CTest counts as a skipped test (SKIP_RETURN_CODE)


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, what, seconds=STEP_SECONDS, interval=0.05):
    """Calls `condition` until it returns something true, and returns that.
    A Failure raised by `condition` ends the wait at once."""
    deadline = time.monotonic() + seconds
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure("timed out after %g s waiting for %s" % (seconds, what))
        time.sleep(interval)


def die_with_parent():
    # Servers and programs started here must not outlive a driver that is killed.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


# -- running programs ------------------------------------------------------------

def _text(stream, limit=4000):
    if stream is None:
        return ""
    if isinstance(stream, bytes):
        stream = stream.decode("utf-8", "replace")
    return stream if len(stream) <= limit else "..." + stream[-limit:]


def shown(args):
    """A command line for a message, cut short where an argument is huge."""
    return " ".join(str(a) if len(str(a)) <= 200 else str(a)[:200] + "..." for a in args)


def described(result):
    """What a finished (or timed-out) program printed, for a failure's message."""
    return "stdout: %s\nstderr: %s" % (_text(result.stdout).rstrip() or "(nothing)",
                                       _text(result.stderr).rstrip() or "(nothing)")


def run(args, check=True, timeout=None, input=None, **kwargs):
    """Runs a program to its end; its output as UTF-8 text unless text=False.
    With `check`, a status other than 0 is a Failure that shows the command
    and both streams. A program still running after `timeout` seconds is
    killed, and that is a Failure either way."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    if input is None:
        kwargs.setdefault("stdin", subprocess.DEVNULL)
    if kwargs.setdefault("text", True):
        kwargs.setdefault("encoding", "utf-8")
        kwargs.setdefault("errors", "replace")
    try:
        result = subprocess.run(args, input=input, timeout=timeout, **kwargs)
    except subprocess.TimeoutExpired as error:
        raise Failure("%s did not end within %g s\n%s" % (shown(args), timeout, described(error)))
    if check and result.returncode != 0:
        raise Failure("%s ended with status %d\n%s" % (shown(args), result.returncode,
                                                        described(result)))
    return result


def missing_tools(tools):
    return [tool for tool in tools if shutil.which(tool) is None]


def require_tools(tools, reason=Failure):
    """Fails (or, with reason=Skip, skips) naming every tool not installed."""
    missing = missing_tools(tools)
    if missing:
        raise reason("missing tools: %s (scripts/setup installs them)" % " ".join(missing))


# -- files -----------------------------------------------------------------------

BLUE = (0x20, 0x80, 0xE0)


def bitmap_bytes(colour=BLUE, width=4, height=4):
    """A complete 24-bit bitmap of one colour (R, G, B), bottom-up, each
    row padded to four bytes as the format asks."""
    row = bytes((colour[2], colour[1], colour[0])) * width
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def write_bitmap(path, colour=BLUE, width=4, height=4):
    with open(path, "wb") as f:
        f.write(bitmap_bytes(colour, width, height))


def settings_text(folder):
    """Velmuro2.ini naming `folder`, as a user writes it on Linux."""
    return "[Bitmap folder]\nFolder=%s\n" % folder


# -- the sandbox -----------------------------------------------------------------

class Sandbox:
    """A temporary folder with a private home (HOME, XDG_CONFIG_HOME,
    XDG_DATA_HOME, XDG_CACHE_HOME, and XDG_RUNTIME_DIR, all mode 0700) and the
    processes started in it, which end with it. `readable_by_others` lets
    another user (sway's, when the tests run as root) pass through to the
    files below the root. `parent` is the folder to make it in (the system's
    temporary folder by default)."""

    def __init__(self, prefix, readable_by_others=False, parent=None):
        if parent is not None:
            os.makedirs(parent, exist_ok=True)
        self.root = tempfile.mkdtemp(prefix=prefix, dir=parent)
        if readable_by_others:
            os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(self.root, "runtime")
        for folder in (self.home, self.config, self.data, self.cache, self.runtime):
            os.makedirs(folder, mode=0o700, exist_ok=True)
        self.processes = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def env(self, **extra):
        """A minimal environment for the programs: nothing of the caller's
        session (display, bus, desktop) leaks in."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
        }
        env.update(extra)
        return env

    def folder(self, name, bitmaps=(), colour=BLUE, size=(4, 4)):
        """A folder of the sandbox holding the named bitmaps, all of one colour."""
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        for bitmap in bitmaps:
            write_bitmap(os.path.join(path, bitmap), colour, *size)
        return path

    def write_settings(self, folder, preface=""):
        """Velmuro2.ini in the private configuration folder; returns its text."""
        text = preface + settings_text(folder)
        with open(os.path.join(self.config, "Velmuro2.ini"), "w") as f:
            f.write(text)
        return text

    def start(self, args, log_name, **kwargs):
        """Starts a process that runs beside the test, its output in a log."""
        log = open(os.path.join(self.root, log_name), "w")
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                   preexec_fn=die_with_parent, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def log(self, log_name):
        try:
            with open(os.path.join(self.root, log_name), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self, process, seconds=3):
        """Ends one process of the sandbox: asked first, killed if it stays."""
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(timeout=seconds)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()

    def close(self):
        # Asked to end together (an X server and its clients), then killed.
        running = [p for p in self.processes if p.poll() is None]
        for process in running:
            process.terminate()
        deadline = time.monotonic() + 3
        for process in reversed(running):
            try:
                process.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.processes = []
        shutil.rmtree(self.root, ignore_errors=True)


# -- session buses ---------------------------------------------------------------

def on_private_bus(args):
    """`args` run inside a session bus of their own, which ends with them.
    Services the bus starts (dconf, xfconfd) inherit the environment it is
    started with: give that the private home first."""
    return ["dbus-run-session", "--"] + list(args)


def bus_config(folder, blocked=()):
    """A session bus configuration as the system's, in `folder`, but with the
    services named in `blocked` failing to start: with several desktops
    installed side by side, asking for a file manager (as xfdesktop does)
    starts whichever registered last."""
    services = os.path.join(folder, "services")
    os.makedirs(services, exist_ok=True)
    for name in blocked:
        with open(os.path.join(services, name + ".service"), "w") as f:
            f.write("[D-BUS Service]\nName=%s\nExec=/bin/false\n" % name)
    config = os.path.join(folder, "bus.conf")
    with open(config, "w") as f:
        # The first folder of services wins over the system's.
        f.write('<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"'
                ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">\n'
                "<busconfig><servicedir>%s</servicedir>"
                "<include>/usr/share/dbus-1/session.conf</include></busconfig>\n" % services)
    return config


def start_bus(owner, path, config=None, seconds=STEP_SECONDS, **kwargs):
    """A private bus daemon of `owner`, listening at the socket `path`; its
    address once the socket is there. Bus-activated services take the
    daemon's environment: pass the private one as env=. Used both for a
    session bus and for a stand-in system bus."""
    args = ["dbus-daemon", "--config-file=" + config if config else "--session", "--nofork",
            "--nopidfile", "--address=unix:path=" + path]
    log_name = os.path.basename(path) + ".log"
    daemon = owner.start(args, log_name, **kwargs)

    def listening():
        expect(daemon.poll() is None, "the bus daemon ended:\n" + owner.log(log_name))
        return os.path.exists(path)

    wait_until(listening, "the bus at " + path, seconds)
    return "unix:path=" + path


# -- X servers -------------------------------------------------------------------

def _displayfd_server(owner, args, log_name, seconds, what):
    """Starts an X server that writes its display number to a pipe
    (-displayfd); the display, once it answers."""
    read_end, write_end = os.pipe()
    try:
        server = owner.start(args + ["-displayfd", str(write_end)], log_name, pass_fds=[write_end])
    finally:
        os.close(write_end)
    number = b""
    try:
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], seconds)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                raise Failure("%s did not start:\n%s" % (what, owner.log(log_name)))
            number += chunk
    finally:
        os.close(read_end)
    display = ":" + number.decode().strip()

    def answers():
        expect(server.poll() is None, "%s ended:\n%s" % (what, owner.log(log_name)))
        return run(["xdpyinfo", "-display", display], check=False, timeout=seconds).returncode == 0

    wait_until(answers, what + " to answer", seconds, interval=0.1)
    return server, display


class Screen:
    """A private Xvfb of `owner`: one screen of `size`, never reset when its
    last client leaves (a root pixmap kept after exit would go with it). The
    server picks a free display number itself."""

    def __init__(self, owner, size="1024x768x24", seconds=STEP_SECONDS):
        self.server, self.display = _displayfd_server(
            owner, ["Xvfb", "-noreset", "-nolisten", "tcp", "-screen", "0", size],
            "xvfb.log", seconds, "Xvfb")


XORG_DUMMY_CONFIG = """\
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "card"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "card"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual %(width)d %(height)d
  EndSubSection
EndSection
"""

XORG_DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so"


def xorg_dummy_missing():
    """Why no Xorg with the dummy driver can run here, or None."""
    if shutil.which("Xorg") is None or not os.path.exists(XORG_DUMMY_DRIVER):
        return "Xorg with the dummy driver is not installed (xserver-xorg-core xserver-xorg-video-dummy)"
    if os.geteuid() != 0:
        return "Xorg starts only as root here"
    return None


class DummyScreen:
    """A private Xorg on the dummy driver with two real RandR outputs side by
    side, DUMMY0 and DUMMY1, each `mode` (two monitors, where Xvfb's
    --setmonitor ones leave some desktops black on the second). Needs root;
    see xorg_dummy_missing()."""

    OUTPUTS = ("DUMMY0", "DUMMY1")

    def __init__(self, owner, folder, mode=(1920, 1080), seconds=STEP_SECONDS):
        width, height = mode
        config = os.path.join(folder, "xorg-dummy.conf")
        with open(config, "w") as f:
            f.write(XORG_DUMMY_CONFIG % {"width": 2 * width, "height": height})
        self.server, self.display = _displayfd_server(
            owner, ["Xorg", "-config", config, "-noreset", "-nolisten", "tcp",
                    "-logfile", os.path.join(folder, "xorg-server.log")],
            "xorg.log", seconds, "Xorg with the dummy driver")
        name = "%dx%d" % mode
        xrandr = ["xrandr", "-display", self.display]
        run(xrandr + ["--addmode", self.OUTPUTS[1], name], timeout=seconds)
        run(xrandr + ["--output", self.OUTPUTS[0], "--mode", name, "--pos", "0x0",
                      "--output", self.OUTPUTS[1], "--mode", name, "--right-of", self.OUTPUTS[0]],
            timeout=seconds)
        self.monitors = monitors(self.display)
        expect(len(self.monitors) == 2, "Xorg's dummy outputs give the monitors %s" % self.monitors)


def monitors(display):
    """The RandR monitors of `display`, as (name, width, height, x, y)."""
    listed = run(["xrandr", "-display", display, "--listmonitors"], timeout=STEP_SECONDS).stdout
    found = []
    for line in listed.splitlines()[1:]:
        # " 0: +*DUMMY0 1920/508x1080/286+0+0  DUMMY0"
        fields = line.split()
        geometry = fields[2]
        size, x, y = geometry.split("+")
        w, h = (int(part.split("/")[0]) for part in size.split("x"))
        found.append((fields[1].lstrip("+*"), w, h, int(x), int(y)))
    return found


def xdotool(env, *args, seconds=STEP_SECONDS):
    return run(["xdotool", *args], env=env, timeout=seconds).stdout.strip()


def find_window(env, caption, seconds=STEP_SECONDS, alive=None):
    """The X window shown with exactly this caption, once it is there. `alive`,
    called while waiting, fails the wait early (a program that ended)."""
    pattern = "^%s$" % caption

    def shown():
        if alive is not None:
            alive()
        found = run(["xdotool", "search", "--onlyvisible", "--name", pattern], check=False,
                    env=env, timeout=seconds).stdout.split()
        return found[0] if found else None

    return wait_until(shown, "a window captioned %r" % caption, seconds, interval=0.1)


def press(env, window, *keys):
    """Keys pressed in `window`, given the focus first."""
    xdotool(env, "windowfocus", "--sync", window, "key", "--clearmodifiers", *keys)


# -- Wayland -----------------------------------------------------------------------

class Sway:
    """A headless sway of `sandbox` (made readable_by_others) with `outputs`
    outputs (HEADLESS-1, HEADLESS-2, ...) and the lines of `config`. sway
    refuses to run as root: there it runs as nobody, and so do the clients
    started with `as_user` before their arguments. `env` reaches it (its own
    folder as HOME and XDG_RUNTIME_DIR, WAYLAND_DISPLAY, SWAYSOCK)."""

    def __init__(self, sandbox, config=(), outputs=1, seconds=STEP_SECONDS):
        self.folder = os.path.join(sandbox.root, "sway")
        os.makedirs(self.folder, mode=0o700)
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.folder, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                            "--clear-groups"]
        config_path = os.path.join(sandbox.root, "sway-config")
        with open(config_path, "w") as f:
            f.write("".join(line + "\n" for line in ("xwayland disable",) + tuple(config)))
        os.chmod(config_path, 0o644)
        self.socket = os.path.join(self.folder, "sway.sock")
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                    "HOME": self.folder, "XDG_RUNTIME_DIR": self.folder, "SWAYSOCK": self.socket}
        server = sandbox.start(self.as_user + ["sway", "-c", config_path], "sway.log",
                               env=dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1",
                                        WLR_RENDERER="pixman", WLR_HEADLESS_OUTPUTS=str(outputs)),
                               cwd=self.folder)

        def answers():
            expect(server.poll() is None, "sway ended:\n" + sandbox.log("sway.log"))
            return self.swaymsg("-t", "get_version", check=False).returncode == 0

        wait_until(answers, "sway to answer (needs Debian's sway package)", seconds, interval=0.1)
        displays = [n for n in os.listdir(self.folder) if re.fullmatch(r"wayland-\d+", n)]
        expect(displays, "sway made no Wayland socket")
        self.env["WAYLAND_DISPLAY"] = displays[0]

    def swaymsg(self, *args, check=True):
        return run(self.as_user + ["swaymsg", "--socket=" + self.socket, *args], check=check,
                   timeout=STEP_SECONDS)


# -- pictures --------------------------------------------------------------------

class Picture:
    """Pixels as 8-bit R, G, B bytes, row by row from the top left."""

    def __init__(self, width, height, rgb):
        expect(len(rgb) == 3 * width * height, "a %dx%d picture of %d bytes" % (width, height, len(rgb)))
        self.width, self.height, self.rgb = width, height, bytes(rgb)

    def pixel(self, x, y):
        offset = 3 * (y * self.width + x)
        return tuple(self.rgb[offset:offset + 3])

    def at(self, fx, fy):
        """The pixel at fractions of the width and height."""
        return self.pixel(int(fx * (self.width - 1)), int(fy * (self.height - 1)))

    def crop(self, left, top, width, height):
        left, top = max(0, left), max(0, top)
        width, height = min(width, self.width - left), min(height, self.height - top)
        rows = [self.rgb[3 * (y * self.width + left):3 * (y * self.width + left + width)]
                for y in range(top, top + height)]
        return Picture(width, height, b"".join(rows))

    def count(self, colour):
        """How many pixels are exactly `colour`."""
        needle = bytes(colour)
        return sum(1 for i in range(0, len(self.rgb), 3) if self.rgb[i:i + 3] == needle)

    def save(self, path):
        """Writes the picture as a PNG (8-bit RGB, no filtering)."""
        stride = 3 * self.width
        raw = b"".join(b"\0" + self.rgb[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
        return path


def read_ppm(data):
    """A binary PPM (P6, 8 bits), as grim and ImageMagick write it."""
    fields, pos = [], 0
    while len(fields) < 4:
        expect(pos < len(data), "a PPM header cut short")
        if data[pos:pos + 1].isspace():
            pos += 1
        elif data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
        else:
            end = pos
            while end < len(data) and not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
    expect(fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit binary PPM: %r" % fields)
    width, height = int(fields[1]), int(fields[2])
    # One whitespace byte ends the header.
    return Picture(width, height, data[pos + 1:pos + 1 + 3 * width * height])


def read_bitmap(data):
    """A Windows bitmap read by the format's rules, independently of the
    writer above: uncompressed at 8 (with a palette), 24 or 32 bits a pixel
    (32 also with the usual BI_BITFIELDS masks), rows bottom-up or top-down.
    Anything else is a Failure that says what the file is."""
    expect(len(data) >= 54, "not a bitmap: %d bytes" % len(data))
    magic, _size, _, _, offset = struct.unpack_from("<2sIHHI", data)
    header, width, height, planes, bits, compression, _image_size = struct.unpack_from("<IiiHHII", data, 14)
    expect(magic == b"BM" and header >= 40 and planes == 1 and width > 0 and height != 0,
           "not a bitmap this reader knows: magic %r, header %d, planes %d, %dx%d"
           % (magic, header, planes, width, height))
    places = (2, 1, 0)  # where R, G, B sit in a pixel's bytes
    if compression == 3 and bits == 32:
        masks = struct.unpack_from("<III", data, 54)  # after a 40-byte header, or inside a longer one
        places = tuple(_mask_shift(mask) // 8 for mask in masks)
    else:
        expect(compression == 0 and bits in (8, 24, 32),
               "a bitmap of %d bits a pixel, compression %d" % (bits, compression))
    palette = None
    if bits == 8:
        colours = struct.unpack_from("<I", data, 46)[0] or 256
        table = data[14 + header:14 + header + 4 * colours]
        expect(len(table) == 4 * colours, "a palette cut short")
        palette = [bytes((table[i + 2], table[i + 1], table[i])) for i in range(0, len(table), 4)]
    size = bits // 8
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)
    expect(offset + stride * rows <= len(data),
           "pixels of %d bytes at %d in a file of %d" % (stride * rows, offset, len(data)))
    rgb = bytearray(3 * width * rows)
    for y in range(rows):
        source = offset + (rows - 1 - y if height > 0 else y) * stride
        row = data[source:source + size * width]
        if palette is not None:
            expect(max(row) < len(palette), "a palette index past the palette at row %d" % y)
            rgb[3 * width * y:3 * width * (y + 1)] = b"".join(palette[i] for i in row)
            continue
        for channel, place in enumerate(places):
            rgb[3 * width * y + channel:3 * width * (y + 1):3] = row[place::size]
    return Picture(width, rows, rgb)


def read_bitmap_file(path):
    with open(path, "rb") as f:
        return read_bitmap(f.read())


def _mask_shift(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    expect(mask == 0xFF, "a colour mask of other than 8 bits")
    return shift


def read_xwd(data):
    """A window dump as xwd writes it, for a TrueColor visual of 24 or 32 bits
    a pixel (what an X server of depth 24 gives)."""
    expect(len(data) >= 100, "not a window dump: %d bytes" % len(data))
    (header_size, version, pixmap_format, _depth, width, height, _xoffset, byte_order, _unit,
     _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask,
     blue_mask, _bits_per_rgb, _entries, ncolors) = struct.unpack_from(">20I", data)
    expect(version == 7 and pixmap_format == 2, "not a ZPixmap window dump (version %d)" % version)
    expect(visual_class in (4, 5) and bits_per_pixel in (24, 32),
           "a window dump of visual class %d at %d bits a pixel" % (visual_class, bits_per_pixel))
    start = header_size + 12 * ncolors
    size = bits_per_pixel // 8
    # Where each colour's byte sits in a pixel, in the dump's byte order.
    places = []
    for mask in (red_mask, green_mask, blue_mask):
        byte = _mask_shift(mask) // 8
        places.append(byte if byte_order == 0 else size - 1 - byte)
    rgb = bytearray(3 * width * height)
    for y in range(height):
        row = data[start + y * bytes_per_line:start + y * bytes_per_line + size * width]
        expect(len(row) == size * width, "a window dump cut short at row %d" % y)
        for channel, place in enumerate(places):
            rgb[3 * width * y + channel:3 * width * (y + 1):3] = row[place::size]
    return Picture(width, height, rgb)


def grab_x(env, window=None, seconds=30):
    """The root window (or `window`) of the display in env["DISPLAY"]. xwd
    asks for the attributes of windows under the one it takes, and a window
    a desktop closes meanwhile ends it with BadWindow: such a grab is taken
    again, up to three times."""
    target = ["-root"] if window is None else ["-id", str(window)]
    for attempt in range(3):
        result = run(["xwd", "-silent", *target], env=env, timeout=seconds, text=False, check=False)
        if result.returncode == 0 or b"BadWindow" not in result.stderr or attempt == 2:
            break
        time.sleep(0.1)
    expect(result.returncode == 0, "xwd -silent %s ended with status %d\n%s"
           % (" ".join(target), result.returncode, described(result)))
    return read_xwd(result.stdout)


def grab_wayland(env, output=None, seconds=30):
    """The screen of a wlroots compositor (sway) through grim, or one output."""
    target = [] if output is None else ["-o", output]
    return read_ppm(run(["grim", "-t", "ppm", *target, "-"], env=env, timeout=seconds,
                        text=False).stdout)


def read_picture(path, seconds=30):
    """A picture file of any format ImageMagick reads (a PNG a compositor or
    a shell wrote)."""
    if open(path, "rb").read(2) == b"P6":
        return read_ppm(open(path, "rb").read())
    return read_ppm(run(["convert", path, "ppm:-"], timeout=seconds, text=False).stdout)


# -- the driver ------------------------------------------------------------------

def main(cases, run_case):
    """A driver's entry point. `cases` maps each case name to what runs it
    (None for a driver without cases); `run_case(argv)` runs what the command
    line names. `DRIVER --list` prints the case names, one a line. A Failure
    ends the driver with status 1, a Skip with SKIPPED."""
    if sys.argv[1:] == ["--list"] and cases is not None:
        print("\n".join(cases))
        return
    try:
        run_case(sys.argv[1:])
    except Skip as skip:
        print("skipped: %s" % skip)
        sys.exit(SKIPPED)
    except Failure as failure:
        sys.exit("FAIL: %s" % failure)
    except subprocess.TimeoutExpired as error:
        sys.exit("FAIL: %s\n%s" % (error, described(error)))
    print("ok")
