#!/usr/bin/env python3
"""Velmuro against the real desktop shells, judged by what the screen shows.

Each run logs in to one desktop the way its session starts it: a private
Xvfb (GNOME also headless on Wayland), a private session bus and a private
system bus, a temporary home, and the shell itself, all in one process group
that is ended whole at logout. Then:

  1. the shell is up with its own default, which is neither test colour;
  2. Velmuro2 runs on a folder holding one bitmap of one colour, and the
     screen shows that colour within SHOW_SECONDS;
  3. Velmuro2 runs on a folder of another colour, which the screen shows in
     turn (so a default that happens to match cannot pass);
  4. the user logs out and in again (everything of the first login ended,
     a new screen and buses, the same home), and the screen still shows the
     last colour within LOGIN_SECONDS of the shell being up, and still does
     once whatever the login started from the user's autostart has ended.

Every login runs the user's autostart (~/.config/autostart) the way the
session does, never an entry's Exec= by hand, so that an entry the session
would skip (OnlyShowIn, NotShowIn, TryExec) is skipped here too. Where the
desktop's own session manager runs here, the login goes through it, and
so does the logout where it has a way: lxqt-session (which starts
pcmanfm-qt as its desktop module), xfce4-session, startplasma-x11,
cinnamon-session. The others (GNOME, whose gnome-session is not installed;
MATE and LXDE, whose session managers are not; Budgie, whose gnome-session
stops at its polkit agent without a logind session) start their shell and
then run the autostart through dex for the desktop's name.

The cases "DESKTOP-after-bare-x11" first log in to a bare X11 session (no
desktop named), where Velmuro2 leaves a record and the login entry, then
to the desktop in the same home, where Velmuro2 sets another colour: the
record never replaces the desktop's own picture at a login, whether the
desktop's autostart skips the entry or starts it, nor when velmuro-restore
is started with no desktop named.

Beyond one screen and one picture:

  * "DESKTOP-two-outputs" log in on Xorg's dummy driver with two outputs
    side by side: after Velmuro2 the picture shows inside each monitor
    (pcmanfm shows the second at its next start), and at the next login
    on both;
  * "DESKTOP-centred" start from a centred placement and a background
    colour the user chose in the desktop's own settings, and a picture
    smaller than the screen: the picture in the middle, the colour around
    it, and the settings still naming the placement afterwards (one table,
    PLACEMENTS, of how each desktop keeps it);
  * "DESKTOP-workspaces" give each workspace a picture of its own
    (workspaces set on the root window, as a window manager would): after
    Velmuro2 each shows the new one when switched to, or, for pcmanfm, at
    its next start;
  * "xfce-first-run-two-outputs" runs Velmuro2 for a new account before
    xfce4-session has ever started xfdesktop, then logs in twice;
  * "bare-x11-first-use" runs Velmuro2 with no settings file: one of the
    bitmaps the build ships (--shipped) is on screen, and the settings
    file then names their folder.

The case "gnome-x11-velmuro1" instead types a folder into Velmuro1 under
GNOME Shell and presses Enter.

The screen is read with xwd (on X) or the shell's screenshot service (GNOME
on Wayland) at points inside the desktop, away from panels, icons and
windows. Every screenshot is kept in a folder of OUTDIR named after the case,
with a log of each login.

usage: shell_test.py --out OUTDIR [--shipped FOLDER] [--velmuro1 PATH] PATH/TO/Velmuro2 CASE
       shell_test.py --list      (the cases, for CMake)

Exit status 77 means skipped; the reason is printed.
"""

import argparse
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import time
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from process_support import (DummyScreen, Failure, Sandbox, Screen, Skip, bus_config,  # noqa: E402
                             die_with_parent, expect, find_window, grab_x, main, on_private_bus,
                             read_bitmap_file, read_picture, require_tools, run, start_bus,
                             wait_until, xdotool, xorg_dummy_missing)

# The bounds this test holds the shells to. Every shell here drew a change
# within about 2.5 s on an idle machine; the rest is room for a loaded one.
SHOW_SECONDS = 10
LOGIN_SECONDS = 30
# How long a shell is given to draw a change it may yet make, where the
# test waits for nothing to change.
STILL_SECONDS = 2
# How long a session that is asked to log out is given to end.
LOGOUT_SECONDS = 15
START_SECONDS = 60
# The whole run, kept below the CTest timeout so that the driver always gets
# to end what it started.
RUN_SECONDS = 150
TOLERANCE = 10
BLOCKED_SERVICES = ("org.freedesktop.FileManager1",)
# Velmuro's login entry and the program it starts.
LOGIN_ENTRY = "velmuro-restore.desktop"
DESKTOP_NAME = object()  # for Login.run_autostart: the desktop's own name
RESTORE_PROGRAM = "velmuro-restore"
# The test's own entry, which tells when a login's autostart has run.
MARK_ENTRY = "velmuro-shell-test-mark.desktop"
FIRST = (0xC8, 0x28, 0x1E)
SECOND = (0x1E, 0x78, 0xC8)
# The background colour the user chose where a placement leaves some of it.
BACKGROUND = (0x30, 0xA0, 0x40)
# Each of Xorg's two dummy outputs; the screen is two of them side by side.
DUMMY_MODE = (1024, 768)
# A picture smaller than the screen (1024x768), centred: it covers about
# 0.30 to 0.70 of each side, and the background colour shows around it.
SMALL_PICTURE = (400, 300)
INSIDE = ((0.5, 0.5), (0.4, 0.4), (0.62, 0.62))
OUTSIDE = ((0.15, 0.55), (0.85, 0.62), (0.5, 0.85))
# How often a wait asks again: a screenshot of a whole shell's screen is not free.
POLL = 0.2


def hex_colour(colour):
    return "#%02x%02x%02x" % tuple(colour)


class Unlike:
    """For a view: any colour but this one."""

    def __init__(self, colour):
        self.colour = colour


def near(colour, wanted):
    if isinstance(wanted, Unlike):
        return not near(colour, wanted.colour)
    return all(abs(a - b) <= TOLERANCE for a, b in zip(colour, wanted))


def described_colour(wanted):
    return "other than " + hex_colour(wanted.colour) if isinstance(wanted, Unlike) else hex_colour(wanted)


# -- GNOME Shell's screenshot service ------------------------------------------

class ShellScreenshot:
    """Screenshots from GNOME Shell over D-Bus, on any backend.

    The shell answers only callers that own one of a few names, among them
    org.gnome.Screenshot; the client takes that name on the private bus.
    Through GIO with ctypes, since the Python bindings are not installed."""

    def __init__(self, address):
        gio = ctypes.CDLL("libgio-2.0.so.0")
        glib = ctypes.CDLL("libglib-2.0.so.0")
        gio.g_dbus_connection_new_for_address_sync.restype = ctypes.c_void_p
        gio.g_dbus_connection_new_for_address_sync.argtypes = [
            ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
            ctypes.POINTER(ctypes.c_void_p)]
        gio.g_dbus_connection_call_sync.restype = ctypes.c_void_p
        gio.g_dbus_connection_call_sync.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
            ctypes.POINTER(ctypes.c_void_p)]
        glib.g_variant_new.restype = ctypes.c_void_p
        glib.g_variant_unref.argtypes = [ctypes.c_void_p]
        glib.g_error_free.argtypes = [ctypes.c_void_p]
        self.gio, self.glib = gio, glib
        error = ctypes.c_void_p()
        # Flags: an authenticated client that registers on the message bus.
        self.connection = gio.g_dbus_connection_new_for_address_sync(
            address.encode(), 1 | 8, None, None, ctypes.byref(error))
        self._check(error, "connecting to the session bus")
        reply = self._call(b"org.freedesktop.DBus", b"/org/freedesktop/DBus", b"org.freedesktop.DBus",
                           b"RequestName", glib.g_variant_new(b"(su)", b"org.gnome.Screenshot",
                                                             ctypes.c_uint(4)))
        glib.g_variant_unref(reply)

    def _check(self, error, what):
        if error.value:
            message = ctypes.cast(error.value + 8, ctypes.POINTER(ctypes.c_char_p)).contents.value
            self.glib.g_error_free(error)
            raise Failure("%s: %s" % (what, message.decode(errors="replace")))

    def _call(self, name, path, interface, method, parameters):
        error = ctypes.c_void_p()
        reply = self.gio.g_dbus_connection_call_sync(
            self.connection, name, path, interface, method, parameters, None, 0, 20000, None,
            ctypes.byref(error))
        self._check(error, method)
        return reply

    def take(self, path):
        reply = self._call(b"org.gnome.Shell.Screenshot", b"/org/gnome/Shell/Screenshot",
                           b"org.gnome.Shell.Screenshot", b"Screenshot",
                           self.glib.g_variant_new(b"(bbs)", ctypes.c_int(0), ctypes.c_int(0),
                                                   path.encode()))
        self.glib.g_variant_unref(reply)


# -- the session ---------------------------------------------------------------

class UserHome(Sandbox):
    """The user's private home, kept across logins (everything else is per
    login), with the environment a login starts from; screenshots and logs
    go to `out`."""

    def __init__(self, out):
        super().__init__("velmuro-shell-")
        self.out = out
        self.logins = 0
        self.user_env = self.env(
            USER=os.environ.get("USER", "root"),
            LOGNAME=os.environ.get("USER", "root"),
            SHELL="/bin/sh",
            XDG_CONFIG_DIRS="/etc/xdg",
            XDG_DATA_DIRS="/usr/local/share:/usr/share",
            NO_AT_BRIDGE="1",
            GTK_A11Y="none",
            # Every process of this test carries this mark, so that what
            # escapes a process group is still found, and only ours.
            VELMURO_SHELL_SANDBOX=self.root)

    def colour_folder(self, name, colour):
        return self.folder(name, [name + ".bmp"], colour, (64, 48))


def sandbox_processes(root):
    """Process ids of every process carrying this sandbox's mark."""
    mark = b"\0VELMURO_SHELL_SANDBOX=" + root.encode() + b"\0"
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if mark in b"\0" + f.read() + b"\0":
                    found.append(int(entry))
        except OSError:
            pass
    return found


class Login:
    """One login: screen, buses and shell in one process group."""

    def __init__(self, home, desktop, two_outputs=False, before_shell=None):
        """`two_outputs`: on Xorg's two dummy outputs side by side instead of
        one Xvfb screen. `before_shell(login)` runs once the screen and the
        buses are up, before the session's first program."""
        home.logins += 1
        self.home, self.desktop = home, desktop
        self.two_outputs, self.before_shell = two_outputs, before_shell
        # The areas sample points are taken in, as (name, width, height, x,
        # y); None for the whole screen.
        self.monitors = None
        self.number = home.logins
        self.dir = os.path.join(home.root, "login%d" % self.number)
        self.runtime = os.path.join(self.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        self.log_path = os.path.join(home.out, "login%d.log" % self.number)
        self.log_file = open(self.log_path, "w")
        self.pgid = None
        self.env = dict(home.user_env, XDG_RUNTIME_DIR=self.runtime, **desktop.env)
        self.env.pop("DISPLAY", None)
        self.screenshots = None
        self.shell = None
        try:
            self._start()
        except BaseException:
            self.end()
            raise

    def _spawn(self, argv, **kwargs):
        kwargs.setdefault("stdout", self.log_file)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        process = subprocess.Popen(argv, env=self.env, stdin=subprocess.DEVNULL,
                                   process_group=self.pgid or 0, **kwargs)
        if self.pgid is None:
            self.pgid = process.pid
        return process

    def start(self, argv, log_name, **kwargs):
        """A server of the login's (its screen), its output in the login's log."""
        return self._spawn(argv, preexec_fn=die_with_parent, **kwargs)

    def log(self, log_name):
        self.log_file.flush()
        with open(self.log_path) as f:
            return f.read()

    def _start(self):
        d = self.desktop
        if d.display == "x11" and self.two_outputs:
            screen = DummyScreen(self, self.dir, mode=DUMMY_MODE, seconds=START_SECONDS)
            self.env["DISPLAY"], self.monitors = screen.display, screen.monitors
        elif d.display == "x11":
            self.env["DISPLAY"] = Screen(self, seconds=START_SECONDS).display
        else:
            # The shell is the display server; hold the group with a sleeper.
            self._spawn(["sleep", "infinity"], preexec_fn=die_with_parent)
        # The session bus as the system sets it up, but for services that
        # would start another desktop's programs (xfdesktop asking for a
        # file manager gets nemo); a second one stands for the system bus.
        config = bus_config(self.dir, BLOCKED_SERVICES)
        for bus, variable in (("system_bus", "DBUS_SYSTEM_BUS_ADDRESS"),
                              ("session_bus", "DBUS_SESSION_BUS_ADDRESS")):
            # Bus-activated services take this daemon's environment (this
            # login's): the private home and the mark go with them.
            self.env[variable] = start_bus(self, os.path.join(self.dir, bus), config, START_SECONDS)
        self.mark_autostart()
        if self.before_shell is not None:
            self.before_shell(self)
        self.started = time.monotonic()
        self.shell = self._spawn(d.command)
        d.wait_ready(self)
        self.ready = time.monotonic()
        self.log_file.write("== the shell was up after %.1f s\n" % (self.ready - self.started))
        self.log_file.flush()
        if not d.session_runs_autostart:
            self.run_autostart()

    def run_autostart(self, name=DESKTOP_NAME):
        """The user's autostart as the session would run it once the shell
        is up, through dex, which starts an entry or skips it by its
        OnlyShowIn, NotShowIn, TryExec and Hidden as sessions do, for the
        desktop's name (or `name`; None for none: every entry starts). Only
        the user's folder: the system's entries are the desktop's own parts,
        which a session of its own would start beside the shell. Returns
        what dex said."""
        folder = os.path.join(self.home.config, "autostart")
        argv = ["dex", "--autostart", "--verbose", "--search-paths", folder]
        name = self.desktop.autostart_name if name is DESKTOP_NAME else name
        if name:
            argv += ["--environment", name]
        # In the login's process group, as the session's own children are.
        result = run(argv, timeout=START_SECONDS, env=self.env, process_group=self.pgid,
                     stderr=subprocess.STDOUT)
        self.log_file.write("== %s\n%s" % (" ".join(argv), result.stdout))
        self.log_file.flush()
        return result.stdout

    def mark_autostart(self):
        """An entry of the test's own in the user's autostart, shown
        everywhere: once it has run, the login's autostart has started the
        user's entries (sessions start them all in one go)."""
        self.autostart_mark = os.path.join(self.dir, "autostart-ran")
        folder = os.path.join(self.home.config, "autostart")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, MARK_ENTRY), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Shell test login mark\nNoDisplay=true\n"
                    "Exec=touch %s\n" % self.autostart_mark)

    def restores_running(self):
        return [pid for pid in sandbox_processes(self.home.root) if comm(pid) == RESTORE_PROGRAM]

    def wait_autostart_ended(self):
        """Until the login's autostart (dex's or the session's own) has run
        and has no restore program left running."""
        wait_until(lambda: self.alive() and os.path.exists(self.autostart_mark),
                   "the login's autostart to start the user's entries", LOGIN_SECONDS, POLL)
        wait_until(lambda: self.alive() and not self.restores_running(),
                   "%s started at login to end" % RESTORE_PROGRAM, LOGIN_SECONDS, POLL)

    def run(self, argv, seconds=30, check=True):
        return run(argv, check=check, timeout=seconds, env=self.env)

    def has_name(self, name):
        result = self.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                           "/", "org.freedesktop.DBus.NameHasOwner", "string:" + name], check=False)
        return "boolean true" in result.stdout

    def wait_for_name(self, name):
        wait_until(lambda: self.alive() and self.has_name(name),
                   "%s on the session bus" % name, START_SECONDS, POLL)

    def alive(self):
        expect(self.shell.poll() is None, "the shell ended (status %s); see %s"
               % (self.shell.returncode, self.log_path))
        return True

    def expect_still(self, colour, name):
        """Once the autostart is over and the shell has had time to draw
        what it may have changed, the screen still shows `colour`."""
        self.wait_autostart_ended()
        time.sleep(STILL_SECONDS)
        picture = self.screen()
        path = self.keep(picture, name)
        seen = self.samples(picture)
        expect(all(near(c, colour) for c in seen),
               "%s: once the autostart had ended the screen no longer showed %s; at %s it shows %s (%s)"
               % (name, hex_colour(colour), self.desktop.points, " ".join(map(hex_colour, seen)), path))
        print("ok: %s: %s still on screen once the autostart had ended (%s)" % (name, hex_colour(colour), path))

    def screen(self):
        if self.desktop.display == "x11":
            return grab_x(self.env)
        if self.screenshots is None:
            self.screenshots = ShellScreenshot(self.env["DBUS_SESSION_BUS_ADDRESS"])
        path = os.path.join(self.dir, "shot.png")
        self.screenshots.take(path)
        picture = read_picture(path)
        os.unlink(path)
        return picture

    def samples(self, picture, points=None, monitors=None):
        """The pixels at `points` (the desktop's own by default), fractions
        of each monitor in turn (or of those in `monitors`)."""
        areas = monitors or self.monitors or [(None, picture.width, picture.height, 0, 0)]
        return [picture.pixel(x + int(fx * (w - 1)), y + int(fy * (h - 1)))
                for _, w, h, x, y in areas for fx, fy in (points or self.desktop.points)]

    def set_root_cardinal(self, name, value):
        """A workspace property of the root window, as a window manager sets it."""
        self.run(["xprop", "-root", "-f", name, "32c", "-set", name, str(value)])

    def keep(self, picture, name):
        return picture.save(os.path.join(self.home.out, name + ".png"))

    def wait_for_colour(self, colour, seconds, name, since=None, monitors=None):
        """Waits until every sample point shows `colour`; keeps the screen."""
        self.wait_for_view(((self.desktop.points, colour),), seconds, name, since, monitors)

    def wait_for_view(self, view, seconds, name, since=None, monitors=None):
        """Waits until the screen shows `view`, pairs of (points, colour):
        each point, on every monitor (or those in `monitors`), its pair's
        colour. Keeps the screen."""
        since = time.monotonic() if since is None else since
        deadline = since + seconds
        monitors = monitors or self.monitors
        wanted = " and ".join("%s at %s" % (described_colour(colour), points) for points, colour in view)
        if monitors:
            wanted += " on %s" % " and ".join(m[0] for m in monitors)
        while True:
            self.alive()
            picture = self.screen()
            seen = [(colour, self.samples(picture, points, monitors)) for points, colour in view]
            if all(near(c, colour) for colour, found in seen for c in found):
                path = self.keep(picture, name)
                print("ok: %s: %s on screen after %.1f s (%s)"
                      % (name, wanted, time.monotonic() - since, path))
                return picture
            if time.monotonic() > deadline:
                path = self.keep(picture, name)
                raise Failure("%s: the screen did not show %s within %g s; it shows %s (%s)"
                              % (name, wanted, seconds, " / ".join(
                                  " ".join(map(hex_colour, found)) for _, found in seen), path))
            time.sleep(0.25)

    def end(self):
        """Logs out: through the session where it has a way, then the whole
        group, then anything of ours that left it."""
        if self.pgid is not None and self.shell is not None and self.shell.poll() is None:
            try:
                self.desktop.logout(self)
            except Failure as error:
                self.log_file.write("== the session's logout: %s\n" % error)
        if self.pgid is not None:
            members = [pid for pid in sandbox_processes(self.home.root) if pgid_of(pid) == self.pgid]
            self.log_file.write("== at logout: %s\n" % " ".join(sorted(comm(p) for p in members)))
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(self.pgid, sig)
                except ProcessLookupError:
                    break
                deadline = time.monotonic() + 3
                while time.monotonic() < deadline and group_alive(self.pgid):
                    time.sleep(0.1)
            escaped = sandbox_processes(self.home.root)
            for pid in escaped:
                try:
                    self.log_file.write("== left its group: %d %s\n" % (pid, comm(pid)))
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            # Every process of the login ended before the next one starts.
            deadline = time.monotonic() + 3
            while sandbox_processes(self.home.root) and time.monotonic() < deadline:
                time.sleep(0.1)
            for pid in sandbox_processes(self.home.root):
                self.log_file.write("== still running after logout: %d %s\n" % (pid, comm(pid)))
            self.pgid = None
        self.log_file.close()


def group_alive(pgid):
    try:
        os.killpg(pgid, 0)
    except ProcessLookupError:
        return False
    # Zombies of our own children count as gone once reaped.
    try:
        while os.waitpid(-pgid, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass
    try:
        os.killpg(pgid, 0)
        return True
    except ProcessLookupError:
        return False


def pgid_of(pid):
    try:
        return os.getpgid(pid)
    except ProcessLookupError:
        return None


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


# -- the desktops --------------------------------------------------------------

class Desktop:
    display = "x11"
    env = {}
    # Points inside the desktop, as fractions of the screen: clear of
    # panels, desktop icons and the middle of the screen where windows open.
    points = ((0.62, 0.42), (0.85, 0.62), (0.45, 0.85))
    # Points inside and outside a small centred picture (SMALL_PICTURE).
    inside, outside = INSIDE, OUTSIDE
    # Whether the colour the user chose shows around a centred picture.
    colour_around = True
    # How many monitors, from the first, show a change at once; the others
    # show it at the shell's next start. None: all of them.
    monitors_changed_live = None
    # The same for workspaces, from the current one.
    workspaces_changed_live = None
    settle = 0.0
    # Whether the desktop loses the wallpaper at logout, so that the login
    # entry Velmuro writes (velmuro-restore) puts it back.
    restored_at_login = False
    # Whether the session the test starts runs the user's autostart itself
    # (otherwise the login runs it through dex, see Login.run_autostart).
    session_runs_autostart = False

    def __init__(self, name):
        self.name = name

    @property
    def autostart_name(self):
        """The name an autostart compares OnlyShowIn and NotShowIn with: the
        first the session gives; None for a session that names none."""
        names = self.env.get("XDG_CURRENT_DESKTOP")
        return names.split(":")[0] if names else None

    def logout(self, login):
        """Asks the session to end, where it has a way; the login then ends
        what is left."""

    def available(self):
        try:
            require_tools(self.tools, Skip)
        except Skip as missing:
            return str(missing)
        return None

    @property
    def tools(self):
        return [self.command[0]]

    def prepare(self, home):
        """What the user's home holds before the first login."""

    def wait_ready(self, login):
        login.wait_for_name(self.ready_name)
        time.sleep(self.settle)

    def wait_drawn(self, login):
        """For shells that draw their first frame some time after they take
        their bus name: until the sample points are no longer black."""
        def drawn():
            login.alive()
            try:
                picture = login.screen()
            except Failure:  # a screenshot service that is not up yet
                return False
            return any(c != (0, 0, 0) for c in login.samples(picture))
        wait_until(drawn, "the shell's first frame", START_SECONDS, POLL)


class BareX11(Desktop):
    # X11 with no desktop at all: the root window is the background. The
    # session's own program (a window manager or a terminal in ~/.xsession)
    # draws nothing here, and stands in for the session.
    env = {"XDG_SESSION_TYPE": "x11"}
    command = ["sleep", "infinity"]
    restored_at_login = True

    def wait_ready(self, login):
        pass


class Xfce(Desktop):
    # xfce4-session starts the session's programs, then the autostart. With
    # no session saved it starts those its settings list as the "Failsafe"
    # session; the user's list here (which replaces the system's) leaves out
    # those not installed here (xfwm4, xfce4-panel, Thunar), and without a
    # window manager xfdesktop is told not to wait for one.
    env = {"XDG_CURRENT_DESKTOP": "XFCE", "XDG_SESSION_DESKTOP": "xfce"}
    command = ["xfce4-session"]
    tools = ["xfce4-session", "xfce4-session-logout", "xfdesktop", "xfsettingsd", "xfconf-query"]
    ready_name = "org.xfce.xfdesktop"
    settle = 1.0
    session_runs_autostart = True
    clients = (["xfsettingsd"], ["xfdesktop", "--disable-wm-check"])

    def prepare(self, home):
        folder = os.path.join(home.config, "xfce4", "xfconf", "xfce-perchannel-xml")
        os.makedirs(folder, exist_ok=True)
        clients = "".join(
            '<property name="Client%d_Command" type="array">%s</property>'
            '<property name="Client%d_Priority" type="int" value="%d"/>'
            '<property name="Client%d_PerScreen" type="bool" value="false"/>\n'
            % (n, "".join('<value type="string" value="%s"/>' % word for word in command),
               n, 20 + 5 * n, n) for n, command in enumerate(self.clients))
        with open(os.path.join(folder, "xfce4-session.xml"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                    '<channel name="xfce4-session" version="1.0">'
                    '<property name="sessions" type="empty"><property name="Failsafe" type="empty">'
                    '<property name="IsFailsafe" type="bool" value="true"/>'
                    '<property name="Count" type="int" value="%d"/>\n%s'
                    '</property></property></channel>\n' % (len(self.clients), clients))

    # The workspaces of workspaces_case.
    workspaces = 4

    def workspaces_before_login(self, home, picture):
        # "Apply to all workspaces" unchecked, a picture chosen for the
        # second workspace alone.
        xfce_desktop_before_login(home, {
            "/backdrop/single-workspace-mode": ("bool", "false"),
            XFCE_WORKSPACE % 1 + "/last-image": ("string", picture)})

    def logout(self, login):
        # As its "Log Out" does, without saving the session: the next login
        # starts the same programs again.
        login.run(["xfce4-session-logout", "--logout", "--fast"])
        try:
            login.shell.wait(timeout=LOGOUT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("xfce4-session was still running %d s after it was asked to log out"
                          % LOGOUT_SECONDS)

    def wait_ready(self, login):
        super().wait_ready(login)
        # Started on Xvfb, xfdesktop sizes its window before the screen is
        # known (200x200) until it re-reads its settings; a session on real
        # monitors needs no such call.
        login.run(["xfdesktop", "--reload"])
        time.sleep(self.settle)


class Mate(Desktop):
    env = {"XDG_CURRENT_DESKTOP": "MATE", "XDG_SESSION_DESKTOP": "mate"}
    command = ["caja", "-n", "--force-desktop"]
    ready_name = "org.mate.Caja"
    settle = 1.0


class Lxde(Desktop):
    env = {"XDG_CURRENT_DESKTOP": "LXDE", "DESKTOP_SESSION": "LXDE"}
    command = ["pcmanfm", "--desktop", "--profile", "LXDE"]
    settle = 1.0
    workspaces = 2
    # pcmanfm keeps a settings file per monitor and reads the others' only
    # when it starts: the second monitor shows the change at the next login.
    # Asked for a new picture, it changes the current workspace's; the
    # others' are in its settings, read when it starts.
    monitors_changed_live = 1
    workspaces_changed_live = 1

    def workspaces_before_login(self, home, picture):
        # A picture for each workspace, chosen for the second alone.
        write_text(os.path.join(home.config, "pcmanfm", "LXDE", "desktop-items-0.conf"),
                   "[*]\nwallpaper_mode=stretch\nwallpaper_common=0\nwallpapers_configured=2\n"
                   "wallpaper1=%s\ndesktop_bg=%s\n" % (picture, hex_colour(BACKGROUND)))

    def wait_ready(self, login):
        # pcmanfm takes requests from a second start on its socket.
        wait_until(lambda: login.alive() and any(
            n.startswith("pcmanfm-socket") for n in os.listdir(login.runtime)),
            "pcmanfm's socket", START_SECONDS, POLL)
        time.sleep(self.settle)


class Lxqt(Desktop):
    # As startlxqt starts it: /usr/share in $XDG_CONFIG_DIRS, where
    # pcmanfm-qt finds the profile LXQt ships (wallpapers stretched).
    # lxqt-session starts the window manager, then the autostart, the
    # system's and the user's alike: among them its desktop module
    # (lxqt-desktop.desktop: pcmanfm-qt --desktop --profile=lxqt).
    env = {"XDG_CURRENT_DESKTOP": "LXQt", "XDG_SESSION_DESKTOP": "lxqt", "QT_QPA_PLATFORM": "xcb",
           "XDG_CONFIG_DIRS": "/etc:/etc/xdg:/usr/share", "LIBGL_ALWAYS_SOFTWARE": "1"}
    command = ["lxqt-session"]
    tools = ["lxqt-session", "pcmanfm-qt", "muffin"]
    ready_name = "org.pcmanfm.PCManFM"
    settle = 1.0
    session_runs_autostart = True

    def prepare(self, home):
        # At a first login lxqt-session asks for a window manager, among
        # those of its list (lxqt/windowmanagers.conf) that are installed,
        # and keeps the answer here; muffin is the one installed here. A
        # user who has logged in before.
        folder = os.path.join(home.config, "lxqt")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "session.conf"), "w") as f:
            f.write("[General]\nwindow_manager=muffin\n")

    def logout(self, login):
        # As its menu's "Log out" does: the session ends its modules
        # (pcmanfm-qt among them), then itself.
        login.run(["dbus-send", "--session", "--type=method_call", "--dest=org.lxqt.session",
                   "/LXQtSession", "org.lxqt.session.logout"])
        try:
            login.shell.wait(timeout=LOGOUT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("lxqt-session was still running %d s after it was asked to log out"
                          % LOGOUT_SECONDS)


class LxqtWithoutProfile(Lxqt):
    # startlxqt leaves an $XDG_CONFIG_DIRS that the login set already, and
    # then pcmanfm-qt finds no profile: its settings say "none", and it
    # writes that back at every logout whatever it was asked to draw.
    env = dict(Lxqt.env, XDG_CONFIG_DIRS="/etc/xdg")
    restored_at_login = True


class GnomeX11(Desktop):
    env = {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome", "XDG_SESSION_TYPE": "x11",
           "LIBGL_ALWAYS_SOFTWARE": "1"}
    command = ["gnome-shell", "--x11", "--sm-disable"]
    ready_name = "org.gnome.Shell"
    # It opens in the overview: the workspace is the large preview in the
    # middle, below the notice about a privileged user.
    points = ((0.25, 0.5), (0.6, 0.45), (0.75, 0.75))
    # The preview covers about 0.14 to 0.86 across and 0.16 to 0.84 down,
    # a centred picture 0.36 to 0.64 and 0.35 to 0.63 of the screen.
    inside = ((0.5, 0.5), (0.42, 0.42), (0.58, 0.58))
    outside = ((0.25, 0.5), (0.75, 0.7), (0.5, 0.75))
    # GNOME Shell 43 here shows the colour while no picture loads, but
    # black around a centred one, also one set through gsettings alone.
    colour_around = False

    def wait_ready(self, login):
        super().wait_ready(login)
        self.wait_drawn(login)
        time.sleep(1.0)


class GnomeHeadless(GnomeX11):
    # GNOME Shell as its own display server, on a virtual monitor: the screen
    # is read through the shell's screenshot service.
    display = "gnome-wayland"
    env = {"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome", "XDG_SESSION_TYPE": "wayland",
           "LIBGL_ALWAYS_SOFTWARE": "1", "WAYLAND_DISPLAY": "wayland-0"}
    command = ["gnome-shell", "--headless", "--virtual-monitor", "1024x768", "--wayland", "--no-x11",
               "--sm-disable"]


class Plasma(Desktop):
    # The whole session as the display manager starts it: startplasma-x11
    # runs plasma_session, which starts ksmserver, then plasmashell and the
    # rest of the autostart (no window manager: kwin_x11 is not installed).
    env = {"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE", "KDE_FULL_SESSION": "true",
           "KDE_SESSION_VERSION": "5", "QT_QUICK_BACKEND": "software", "QT_XCB_GL_INTEGRATION": "none",
           "QT_QPA_PLATFORM": "xcb"}
    command = ["startplasma-x11"]
    tools = ["startplasma-x11", "plasmashell", "gdbus"]
    session_runs_autostart = True

    def logout(self, login):
        # As its menu's "Log Out" does, without asking.
        login.run(["gdbus", "call", "--session", "--dest", "org.kde.Shutdown", "--object-path",
                   "/Shutdown", "--method", "org.kde.Shutdown.logout"])
        try:
            login.shell.wait(timeout=LOGOUT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("startplasma-x11 was still running %d s after the session was asked to log out"
                          % LOGOUT_SECONDS)

    def wait_ready(self, login):
        # Ready once its scripting answers with the desktops it made.
        def answers():
            login.alive()
            result = login.run(["gdbus", "call", "--session", "--dest", "org.kde.plasmashell",
                                "--object-path", "/PlasmaShell", "--method",
                                "org.kde.PlasmaShell.evaluateScript", "print(desktops().length)"],
                               check=False)
            return result.returncode == 0 and result.stdout.strip() not in ("('0',)", "('',)")
        wait_until(answers, "plasmashell's desktops", START_SECONDS, POLL)
        self.wait_drawn(login)
        time.sleep(1.0)


class Cinnamon(Desktop):
    # Only the whole session draws the background: the shell alone leaves
    # it to cinnamon-settings-daemon, which the session starts. As root,
    # nemo-desktop refuses to run, so no desktop icons cover the points.
    env = {"XDG_CURRENT_DESKTOP": "X-Cinnamon", "XDG_SESSION_DESKTOP": "cinnamon",
           "DESKTOP_SESSION": "cinnamon", "XDG_SESSION_TYPE": "x11", "LIBGL_ALWAYS_SOFTWARE": "1"}
    command = ["cinnamon-session", "--session", "cinnamon"]
    ready_name = "org.Cinnamon"
    session_runs_autostart = True
    # The middle of the panel along the bottom edge.
    panel = (0.5, 0.99)

    # muffin on Xvfb logs one of two warnings and draws all the same, on
    # the screen as Xvfb set it up: it takes Xvfb's only mode (which has no
    # refresh rate) for invalid and applies no monitor layout of its own;
    # given a mode with timings and a stored layout, it fails to scale the
    # CRTC (Xvfb refuses RandR transforms) and goes on. So the login is a
    # plain first one, nothing stored. The default background here is
    # black: the picture its settings name (Adwaita's timed background) is
    # not installed on Debian, and the colour under it is black.

    def wait_ready(self, login):
        super().wait_ready(login)
        # The shell takes its bus name a few seconds before it draws; once
        # the panel is there, the background below it is too.
        def drawn():
            login.alive()
            return login.samples(login.screen(), (self.panel,))[0] != (0, 0, 0)
        wait_until(drawn, "Cinnamon's panel", START_SECONDS, POLL)
        time.sleep(1.0)


class Budgie(Desktop):
    env = {"XDG_CURRENT_DESKTOP": "Budgie:GNOME", "XDG_SESSION_DESKTOP": "budgie-desktop",
           "DESKTOP_SESSION": "budgie-desktop", "XDG_SESSION_TYPE": "x11", "LIBGL_ALWAYS_SOFTWARE": "1"}
    command = ["budgie-wm"]
    ready_name = "org.gnome.Mutter.DisplayConfig"

    def wait_ready(self, login):
        super().wait_ready(login)
        self.wait_drawn(login)
        time.sleep(1.0)


DESKTOPS = {d.name: d for d in (
    BareX11("bare-x11"),
    Xfce("xfce"),
    Mate("mate"),
    Lxde("lxde"),
    Lxqt("lxqt"),
    GnomeX11("gnome-x11"),
    GnomeHeadless("gnome-wayland"),
    Plasma("kde"),
    Cinnamon("cinnamon"),
    Budgie("budgie"),
    LxqtWithoutProfile("lxqt-no-profile"),
)}



# -- the cases -----------------------------------------------------------------

def run_velmuro2(login, program, folder):
    login.home.write_settings(folder)
    started = time.monotonic()
    result = login.run([program], check=False)
    expect(result.returncode == 0 and not result.stderr.strip(),
           "Velmuro2 on %s: exit status %d: %s" % (folder, result.returncode, result.stderr))
    return started


def login_entry(home):
    return os.path.join(home.config, "autostart", LOGIN_ENTRY)


def check_login_entry(login):
    """The login entry is there exactly where the desktop needs one: a
    desktop that keeps the wallpaper gets none. The login's autostart (the
    session's own, or dex) is what starts it."""
    entry = login_entry(login.home)
    expect(os.path.exists(entry) == login.desktop.restored_at_login,
           "the login entry %s %s" % (entry, "is missing" if login.desktop.restored_at_login
                                      else "was written, though the desktop keeps the wallpaper"))


def check_default(login, colours):
    """The shell's own default, once the autostart is over, shows none of `colours`."""
    login.wait_autostart_ended()
    default = login.screen()
    path = login.keep(default, "0-default")
    seen = login.samples(default)
    expect(not any(near(c, colour) for c in seen for colour in colours),
           "the default already shows a test colour: %s (%s)" % (" ".join(map(hex_colour, seen)), path))
    print("ok: the shell's default shows %s (%s)" % (" ".join(map(hex_colour, seen)), path))


def next_login(home, desktop, colour, two_outputs=False, check_entry=True):
    """Logs in again: the screen shows `colour` within LOGIN_SECONDS of the
    shell being up, and still does once the autostart is over."""
    login = Login(home, desktop, two_outputs)
    try:
        if check_entry:
            check_login_entry(login)
        login.wait_for_colour(colour, LOGIN_SECONDS, "3-next-login", login.ready)
        login.expect_still(colour, "4-after-autostart")
    finally:
        login.end()


def velmuro2_case(desktop, program, home):
    first = home.colour_folder("first", FIRST)
    second = home.colour_folder("second", SECOND)
    login = Login(home, desktop)
    try:
        check_default(login, (FIRST, SECOND))
        login.wait_for_colour(FIRST, SHOW_SECONDS, "1-first", run_velmuro2(login, program, first))
        login.wait_for_colour(SECOND, SHOW_SECONDS, "2-second", run_velmuro2(login, program, second))
    finally:
        login.end()
    next_login(home, desktop, SECOND)


def after_bare_x11_case(desktop, program, home):
    """The same home logged in to a bare X11 session first, where Velmuro2
    set FIRST and left its record and login entry, then to `desktop`, where
    it sets SECOND: neither this login nor the next brings FIRST back over
    the desktop's own."""
    bare = DESKTOPS["bare-x11"]
    first = home.colour_folder("first", FIRST)
    second = home.colour_folder("second", SECOND)
    login = Login(home, bare)
    try:
        login.wait_for_colour(FIRST, SHOW_SECONDS, "0-bare-x11", run_velmuro2(login, program, first))
        check_login_entry(login)
    finally:
        login.end()
    entry = login_entry(home)
    with open(entry) as f:
        written = f.read()
    login = Login(home, desktop)
    try:
        check_default(login, (FIRST, SECOND))
        login.wait_for_colour(SECOND, SHOW_SECONDS, "2-second", run_velmuro2(login, program, second))
    finally:
        login.end()
    login = Login(home, desktop)
    try:
        with open(entry) as f:
            expect(f.read() == written, "the login entry %s changed on %s" % (entry, desktop.name))
        login.wait_for_colour(SECOND, LOGIN_SECONDS, "3-next-login", login.ready)
        login.expect_still(SECOND, "4-after-autostart")
        # Where the restore starts all the same (a window manager's start-up
        # file, an autostart that names no desktop), the program itself
        # leaves the desktop's own wallpaper.
        said = login.run_autostart(None)
        expect("Executing command: " in said and RESTORE_PROGRAM in said,
               "dex started no %s with no desktop named:\n%s" % (RESTORE_PROGRAM, said))
        login.expect_still(SECOND, "5-restore-started-anyway")
    finally:
        login.end()


def two_outputs_case(desktop, program, home):
    """On two outputs side by side, the picture covers both: after
    Velmuro2 (on a desktop that shows it on the first monitor alone until
    its next start, that one), and both at the next login."""
    first = home.colour_folder("first", FIRST)
    login = Login(home, desktop, two_outputs=True)
    try:
        check_default(login, (FIRST,))
        login.wait_for_colour(FIRST, SHOW_SECONDS, "1-first", run_velmuro2(login, program, first),
                              login.monitors[:desktop.monitors_changed_live])
    finally:
        login.end()
    next_login(home, desktop, FIRST, two_outputs=True)


def xfce_first_run_case(desktop, program, home):
    """A new account: Velmuro2 runs once the login's screen and buses are
    up but before the session has started xfdesktop even once (a timer, a
    display manager's start-up script), on two outputs. Once the session is
    up, both show the picture, and do again at the next login."""
    first = home.colour_folder("first", FIRST)

    def before_session(login):
        login.home.write_settings(first)
        result = login.run([program], check=False)
        expect(result.returncode == 0, "Velmuro2 before the session: exit status %d: %s"
               % (result.returncode, result.stderr))
        print("ok: Velmuro2 before the session%s" % (
            ", which said: " + result.stderr.strip() if result.stderr.strip() else ""))

    login = Login(home, desktop, two_outputs=True, before_shell=before_session)
    try:
        login.wait_for_colour(FIRST, LOGIN_SECONDS, "1-first-login", login.ready)
        login.expect_still(FIRST, "2-after-autostart")
    except Failure:
        # What the desktop's settings hold, for the failure's reader.
        listed = login.run(["xfconf-query", "-c", "xfce4-desktop", "-l", "-v"], check=False)
        print("xfce4-desktop holds:\n%s%s" % (listed.stdout, listed.stderr))
        raise
    finally:
        login.end()
    # Whether a login entry is needed here is the program's to decide.
    next_login(home, desktop, FIRST, two_outputs=True, check_entry=False)


# -- a placement the user chose ---------------------------------------------------

def gsettings_before_login(home, schema, values):
    """Keys of the user's dconf database, set before the first login as a
    settings dialog of an earlier session left them."""
    for key, value in values:
        run(on_private_bus(["gsettings", "set", schema, key, value]), timeout=START_SECONDS,
            env=dict(home.user_env, XDG_RUNTIME_DIR=home.runtime))


def write_text(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def ini_value(path, key):
    """The value of `key` in an INI-like file, None where it is not."""
    try:
        with open(path) as f:
            for line in f:
                name, _, value = line.partition("=")
                if name.strip() == key:
                    return value.strip()
    except FileNotFoundError:
        pass
    return None


class Gsettings:
    """GNOME's, Cinnamon's and MATE's background schema: picture-options,
    with the colour under the picture."""

    def __init__(self, schema):
        self.schema = schema

    def before_login(self, home):
        gsettings_before_login(home, self.schema, (
            ("picture-options", "centered"), ("primary-color", hex_colour(BACKGROUND)),
            ("color-shading-type", "solid")))

    def read(self, login):
        return login.run(["gsettings", "get", self.schema, "picture-options"]).stdout.strip().strip("'")

    wanted = "centered"


XFCE_WORKSPACE = "/backdrop/screen0/monitorscreen/workspace%d"


def xfce_desktop_before_login(home, properties):
    """The user's xfconf channel xfce4-desktop before the first login, as
    xfconfd keeps it: `properties` maps a property's path to its (type,
    value), an array's value a list of (type, value)."""
    tree = {}
    for path, typed in properties.items():
        node = tree
        parts = path.strip("/").split("/")
        for part in parts[:-1]:
            node = node.setdefault(part, {})
        node[parts[-1]] = typed

    def element(name, node):
        if isinstance(node, dict):
            return '<property name=%s type="empty">%s</property>' % (
                quoteattr(name), "".join(element(n, child) for n, child in node.items()))
        kind, value = node
        if kind == "array":
            return '<property name=%s type="array">%s</property>' % (quoteattr(name), "".join(
                "<value type=%s value=%s/>" % (quoteattr(t), quoteattr(v)) for t, v in value))
        return "<property name=%s type=%s value=%s/>" % (quoteattr(name), quoteattr(kind), quoteattr(value))

    write_text(os.path.join(home.config, "xfce4", "xfconf", "xfce-perchannel-xml", "xfce4-desktop.xml"),
               '<?xml version="1.0" encoding="UTF-8"?>\n<channel name="xfce4-desktop" version="1.0">%s'
               "</channel>\n" % "".join(element(n, child) for n, child in tree.items()))


class XfceStyle:
    """xfdesktop's image-style (1: centred) and the colour under the picture."""

    property = XFCE_WORKSPACE % 0 + "/image-style"
    wanted = "1"

    def before_login(self, home):
        xfce_desktop_before_login(home, {
            self.property: ("int", "1"),
            XFCE_WORKSPACE % 0 + "/color-style": ("int", "0"),  # one colour, no gradient
            XFCE_WORKSPACE % 0 + "/rgba1": ("array", [("double", "%f" % (c / 255))
                                                      for c in BACKGROUND + (255,)])})

    def read(self, login):
        return login.run(["xfconf-query", "-c", "xfce4-desktop", "-p", self.property]).stdout.strip()


class PlasmaFillMode:
    """Plasma's FillMode (6: centred) and Color, in the configuration of the
    desktop's containment, as an earlier login of the user left it (with
    the activity the containment belongs to)."""

    activity = "5e1c0c3a-7d2b-4c1e-9a51-3f0e8d2b6c47"
    script = ('var all = desktops();\nfor (var i = 0; i < all.length; ++i) {\n  var d = all[i];\n'
              '  d.currentConfigGroup = ["Wallpaper", "org.kde.image", "General"];\n'
              '  print(d.readConfig("FillMode"));\n}\n')
    wanted = "6"

    def before_login(self, home):
        write_text(os.path.join(home.config, "kactivitymanagerdrc"),
                   "[activities]\n%s=Default\n\n[main]\ncurrentActivity=%s\n"
                   % (self.activity, self.activity))
        write_text(os.path.join(home.config, "plasma-org.kde.plasma.desktop-appletsrc"),
                   "[Containments][1]\nactivityId=%s\nformfactor=0\nimmutability=1\nlastScreen=0\n"
                   "location=0\nplugin=org.kde.plasma.folder\nwallpaperplugin=org.kde.image\n\n"
                   "[Containments][1][Wallpaper][org.kde.image][General]\nColor=%s\nFillMode=6\n"
                   % (self.activity, hex_colour(BACKGROUND)))

    def read(self, login):
        # ('6\n',): a line per desktop, all alike.
        said = login.run(["gdbus", "call", "--session", "--dest", "org.kde.plasmashell",
                          "--object-path", "/PlasmaShell", "--method",
                          "org.kde.PlasmaShell.evaluateScript", self.script]).stdout
        values = set(said.strip("()',\n").replace("\\n", "\n").split())
        return values.pop() if len(values) == 1 else said


class PcmanfmMode:
    """pcmanfm's (LXDE) wallpaper_mode and pcmanfm-qt's (LXQt) WallpaperMode,
    with the background colour, in the profile's settings file, which the
    program writes as it changes."""

    def __init__(self, file, text, key, wanted):
        self.file, self.text, self.key, self.wanted = file, text, key, wanted

    def before_login(self, home):
        write_text(os.path.join(home.config, self.file), self.text % hex_colour(BACKGROUND))

    def read(self, login):
        path = os.path.join(login.home.config, self.file)
        picture = os.path.join(login.home.root, "small")
        # Read once the program has written the new picture there.
        wait_until(lambda: picture in open(path).read(), "%s to name the picture" % path,
                   SHOW_SECONDS, POLL)
        return ini_value(path, self.key)


PLACEMENTS = {
    "xfce": XfceStyle(),
    "gnome-x11": Gsettings("org.gnome.desktop.background"),
    "cinnamon": Gsettings("org.cinnamon.desktop.background"),
    "mate": Gsettings("org.mate.background"),
    "kde": PlasmaFillMode(),
    "lxde": PcmanfmMode("pcmanfm/LXDE/desktop-items-0.conf",
                        "[*]\nwallpaper_mode=center\nwallpaper_common=1\ndesktop_bg=%s\n"
                        "desktop_fg=#ffffff\ndesktop_shadow=#000000\n", "wallpaper_mode", "center"),
    "lxqt": PcmanfmMode("pcmanfm-qt/lxqt/settings.conf",
                        "[Desktop]\nWallpaperMode=center\nBgColor=%s\n", "WallpaperMode", "center"),
}


def centred_case(desktop, program, home):
    """The user chose a centred picture over a colour of their own in the
    desktop's own settings. Velmuro2 changes the picture, a small one:
    centred, the picture in the middle and the colour around it, on screen
    and in the settings."""
    placement = PLACEMENTS[desktop.name]
    placement.before_login(home)
    small = home.folder("small", ["small.bmp"], FIRST, SMALL_PICTURE)
    login = Login(home, desktop)
    try:
        check_default(login, (FIRST,))
        around = BACKGROUND if desktop.colour_around else Unlike(FIRST)
        login.wait_for_view(((desktop.inside, FIRST), (desktop.outside, around)), SHOW_SECONDS,
                            "1-centred", run_velmuro2(login, program, small))
        kept = placement.read(login)
        expect(kept == placement.wanted, "the placement in %s's settings is %r after Velmuro2, not %r"
               % (desktop.name, kept, placement.wanted))
        print("ok: the settings still say %r" % kept)
    finally:
        login.end()


# -- workspaces ---------------------------------------------------------------------

def workspaces_case(desktop, program, home):
    """Several workspaces, each with a picture of its own (the second one
    SECOND, before Velmuro2 runs, which the test switches to first to show
    that switching works here). Without a window manager the test switches
    them as one does, through the root window's _NET_CURRENT_DESKTOP. After
    Velmuro2 each workspace shows the new picture when switched to, or, on
    a desktop that changes the current one alone until its next start, at
    the next login."""
    count = desktop.workspaces
    second = home.colour_folder("second", SECOND)
    desktop.workspaces_before_login(home, os.path.join(second, "second.bmp"))
    first = home.colour_folder("first", FIRST)

    def workspaces(login):
        login.set_root_cardinal("_NET_NUMBER_OF_DESKTOPS", count)
        login.set_root_cardinal("_NET_CURRENT_DESKTOP", 0)

    login = Login(home, desktop, before_shell=workspaces)
    try:
        check_default(login, (FIRST, SECOND))
        login.set_root_cardinal("_NET_CURRENT_DESKTOP", 1)
        login.wait_for_colour(SECOND, SHOW_SECONDS, "1-workspace-1-before")
        login.set_root_cardinal("_NET_CURRENT_DESKTOP", 0)
        login.wait_for_colour(FIRST, SHOW_SECONDS, "2-workspace-0", run_velmuro2(login, program, first))
        for workspace in range(1, desktop.workspaces_changed_live or count):
            login.set_root_cardinal("_NET_CURRENT_DESKTOP", workspace)
            login.wait_for_colour(FIRST, SHOW_SECONDS, "3-workspace-%d" % workspace)
    finally:
        login.end()
    if desktop.workspaces_changed_live is None:
        return
    login = Login(home, desktop, before_shell=workspaces)
    try:
        for workspace in range(count):
            login.set_root_cardinal("_NET_CURRENT_DESKTOP", workspace)
            if workspace == 0:
                login.wait_for_colour(FIRST, LOGIN_SECONDS, "4-next-login-workspace-0", login.ready)
            else:
                login.wait_for_colour(FIRST, SHOW_SECONDS, "4-next-login-workspace-%d" % workspace)
    finally:
        login.end()


# -- first use ------------------------------------------------------------------------

def covered_sample(bitmap, width, height, fx, fy, radius):
    """The mean colour `bitmap` shows around a point (fractions of a screen
    of width x height) when scaled to cover that screen, keeping its
    proportions and cut evenly on both sides, as the bare X11 setter draws."""
    scale = max(width / bitmap.width, height / bitmap.height)
    left = (bitmap.width * scale - width) / 2
    top = (bitmap.height * scale - height) / 2
    x = int((fx * (width - 1) + left) / scale)
    y = int((fy * (height - 1) + top) / scale)
    reach = max(0, int(radius / scale))
    return mean_colour(bitmap, x, y, reach)


def mean_colour(picture, x, y, reach):
    pixels = [picture.pixel(px, py)
              for px in range(max(0, x - reach), min(picture.width, x + reach + 1))
              for py in range(max(0, y - reach), min(picture.height, y + reach + 1))]
    return tuple(sum(p[c] for p in pixels) / len(pixels) for c in range(3))


GRID = [((i + 0.5) / 8, (j + 0.5) / 6) for i in range(8) for j in range(6)]
FIRST_USE_TOLERANCE = 12  # mean difference a channel, between two scalers' filters


def likeness(screen, bitmap):
    """How far the screen is from `bitmap` drawn to cover it: the mean
    difference of a channel over a grid of points, each a small area."""
    radius = 3
    total = 0.0
    for fx, fy in GRID:
        shown = mean_colour(screen, int(fx * (screen.width - 1)), int(fy * (screen.height - 1)), radius)
        drawn = covered_sample(bitmap, screen.width, screen.height, fx, fy, radius)
        total += sum(abs(a - b) for a, b in zip(shown, drawn)) / 3
    return total / len(GRID)


def first_use_case(desktop, program, home):
    """A new account: no settings file. Velmuro2 run once, with nothing
    named, puts one of the bitmaps the installation ships on screen, and
    its settings file then names their folder."""
    shipped = home.shipped
    expect(shipped and os.path.isdir(shipped), "no folder of shipped bitmaps at %s" % shipped)
    bitmaps = {name: read_bitmap_file(os.path.join(shipped, name))
               for name in sorted(os.listdir(shipped)) if name.lower().endswith(".bmp")}
    expect(bitmaps, "%s holds no bitmaps" % shipped)
    settings = os.path.join(home.config, "Velmuro2.ini")
    login = Login(home, desktop)
    try:
        started = time.monotonic()
        result = login.run([program], check=False)
        expect(result.returncode == 0 and not result.stderr.strip(),
               "Velmuro2 at first use: exit status %d: %s" % (result.returncode, result.stderr))
        scores = {}

        def matches():
            login.alive()
            screen = login.screen()
            scores.update({name: likeness(screen, bitmap) for name, bitmap in bitmaps.items()})
            scores["screen"] = screen
            return min(v for k, v in scores.items() if k != "screen") <= FIRST_USE_TOLERANCE

        path = None
        try:
            wait_until(matches, "a shipped bitmap on screen (%s)" % shipped, SHOW_SECONDS, POLL)
        finally:
            if "screen" in scores:
                path = login.keep(scores.pop("screen"), "1-first-use")
                print("the shipped bitmaps' distances from the screen: %s" % ", ".join(
                    "%s %.1f" % item for item in sorted(scores.items())))
        best = min(scores, key=scores.get)
        print("ok: %s on screen after %.1f s, %.1f from it (the others: %s) (%s)" % (
            best, time.monotonic() - started, scores[best],
            ", ".join("%s %.1f" % (n, v) for n, v in sorted(scores.items()) if n != best) or "none",
            path))
    finally:
        login.end()
    named = ini_value(settings, "Folder")
    expect(named is not None and os.path.realpath(named) == os.path.realpath(shipped),
           "Velmuro2.ini names %r, not the shipped folder %s" % (named, shipped))
    print("ok: Velmuro2.ini names %s" % named)


def velmuro1_case(desktop, program, home):
    """Velmuro1 as a person uses it: type a folder, press Enter."""
    folder = home.colour_folder("typed", FIRST)
    login = Login(home, desktop)
    try:
        window_log = open(os.path.join(home.out, "velmuro1.log"), "w")
        velmuro1 = login._spawn([program], stdout=window_log)
        window_log.close()

        def alive():
            login.alive()
            expect(velmuro1.poll() is None, "Velmuro1 ended (status %s)" % velmuro1.returncode)

        window = find_window(login.env, "Desktop wallpaper", START_SECONDS, alive)
        xdotool(login.env, "windowactivate", "--sync", window)
        xdotool(login.env, "key", "--window", window, "ctrl+a")
        xdotool(login.env, "type", "--window", window, "--delay", "5", folder)
        typed = time.monotonic()
        xdotool(login.env, "key", "--window", window, "Return")
        login.wait_for_colour(FIRST, SHOW_SECONDS, "velmuro1", typed)
        expect(velmuro1.poll() is None, "Velmuro1 ended after the change")
    finally:
        login.end()


# Each case: its desktop and what is done there. Every desktop has a case
# of its own; the others start from a home that a bare X11 session used,
# on desktops whose autostart skips the login entry (GNOME through dex,
# XFCE through xfce4-session) or runs it (LXQt with its profile, where the
# restore must leave the desktop's own wallpaper).
CASES = dict({name: (desktop, velmuro2_case) for name, desktop in DESKTOPS.items()}, **{
    desktop + "-after-bare-x11": (DESKTOPS[desktop], after_bare_x11_case)
    for desktop in ("gnome-x11", "lxqt", "xfce")})
# Beyond one screen: two outputs, a placement of the user's, workspaces,
# a first run before the desktop's first start, first use.
CASES.update({desktop + "-two-outputs": (DESKTOPS[desktop], two_outputs_case)
              for desktop in ("xfce", "lxde", "cinnamon", "kde", "bare-x11")})
CASES.update({desktop + "-centred": (DESKTOPS[desktop], centred_case) for desktop in PLACEMENTS})
CASES.update({desktop + "-workspaces": (DESKTOPS[desktop], workspaces_case) for desktop in ("lxde", "xfce")})
CASES["xfce-first-run-two-outputs"] = (DESKTOPS["xfce"], xfce_first_run_case)
CASES["bare-x11-first-use"] = (DESKTOPS["bare-x11"], first_use_case)


def run_case(argv):
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--velmuro1")
    parser.add_argument("--shipped", help="the folder of bitmaps the installation ships")
    parser.add_argument("velmuro2")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args(argv)
    desktop, scenario = CASES[args.case]
    require_tools(["Xvfb", "xdpyinfo", "xwd", "xprop", "convert", "dbus-daemon", "dbus-send", "dex"])
    reason = desktop.available()
    if not reason and scenario in (two_outputs_case, xfce_first_run_case):
        reason = xorg_dummy_missing()
    if reason:
        raise Skip(reason)
    # Each case's screenshots and logs in a folder of its own.
    out = os.path.join(args.out, args.case + ("-velmuro1" if args.velmuro1 else ""))
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    home = UserHome(out)
    home.shipped = args.shipped
    try:
        desktop.prepare(home)
        if args.velmuro1:
            velmuro1_case(desktop, os.path.abspath(args.velmuro1), home)
        else:
            scenario(desktop, os.path.abspath(args.velmuro2), home)
    finally:
        home.close()


def on_alarm(signum, frame):
    raise Failure("the whole run took longer than %d s" % RUN_SECONDS)


if __name__ == "__main__":
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, lambda s, f: sys.exit("FAIL: stopped from outside"))
    signal.alarm(RUN_SECONDS)
    main(CASES, run_case)
