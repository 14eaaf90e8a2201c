#!/usr/bin/env python3
"""Velmuro2 as a process, the way a user meets it.

Each case runs the real program in a private home, under its own Xvfb and a
private D-Bus session, with GSettings kept in a keyfile inside that home, and
looks at what a user would see: the wallpaper key of the GNOME session store,
the settings file, the windows that appear on the screen, the exit status.

usage: velmuro2_process_test.py PATH/TO/Velmuro2 CASE
       velmuro2_process_test.py --list   (the cases, for CMake)
"""

import configparser
import contextlib
import os
import pwd
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from process_support import (STEP_SECONDS, Failure, Screen, Skip, expect, find_window,  # noqa: E402
                             main, on_private_bus, require_tools, run, wait_until, xdotool)
import process_support  # noqa: E402

# The bitmaps that come with Velmuro, drawn into the build tree where they are
# installed relative to the programs: bin/../share/velmuro/bitmaps.
SHIPPED_FROM_PROGRAM = os.path.join("..", "share", "velmuro", "bitmaps")
SETTINGS = "Velmuro2.ini"
UNPRIVILEGED_USER = "nobody"


def bitmaps_in(folder):
    try:
        return [os.path.join(folder, n) for n in os.listdir(folder) if n.lower().endswith(".bmp")]
    except OSError:
        return []


class MapWatcher:
    """Counts the top-level windows mapped on the screen of `sandbox` from now on."""

    def __init__(self, sandbox, env):
        self.sandbox = sandbox
        sandbox.start(["stdbuf", "-oL", "xev", "-root", "-event", "substructure"], "xev.log", env=env)

        # xev says nothing once it listens: map probe windows until one is seen.
        def probe_seen():
            probe = sandbox.start(["xlogo"], "xlogo.log", env=env)
            try:
                return wait_until(lambda: self._maps() > 0, "a probe window", seconds=1)
            except Failure:
                return False
            finally:
                sandbox.stop(probe)

        wait_until(probe_seen, "the window watcher to see a probe window", interval=0)
        self.start = self._maps()

    def _maps(self):
        return sum(1 for line in self.sandbox.log("xev.log").splitlines() if line.startswith("MapNotify"))

    def mapped(self):
        return self._maps() - self.start


class Sandbox(process_support.Sandbox):
    """A private home for one run of the program, with GSettings kept in a
    keyfile inside it."""

    def __init__(self, program, display):
        super().__init__("velmuro2-test-")
        self.program = program
        self.settings = os.path.join(self.config, SETTINGS)
        self.session = self.env(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
        self.run_as = []
        self.stderr = ""
        self.watcher = None
        if display:
            try:
                self.session["DISPLAY"] = Screen(self).display
                self.watcher = MapWatcher(self, self.session)
            except BaseException:
                self.close()
                raise

    def close(self):
        os.chmod(self.config, 0o700)
        super().close()

    def folder(self, name, bitmaps=()):
        path = super().folder(name, bitmaps)
        with open(os.path.join(path, "notes.txt"), "w") as f:
            f.write("not a bitmap\n")
        return path

    def write_settings(self, folder):
        return super().write_settings(folder, preface="; written by the test\n")

    def settings_text(self):
        try:
            with open(self.settings) as f:
                return f.read()
        except FileNotFoundError:
            return "<no settings file>"

    def make_settings_unwritable(self):
        """The settings folder cannot be written, the GSettings store can.

        Permission bits do not stop root, so as root the program runs as an
        unprivileged user who owns everything in the sandbox but the settings
        folder and file."""
        store = os.path.join(self.config, "glib-2.0", "settings")
        os.makedirs(store, mode=0o700, exist_ok=True)
        if os.geteuid() != 0:
            os.chmod(self.config, 0o555)
            return
        user = pwd.getpwnam(UNPRIVILEGED_USER)
        os.chmod(self.root, 0o755)
        for folder, dirs, files in os.walk(self.root):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.chown(name, user.pw_uid, user.pw_gid)
        os.chown(self.config, 0, 0)
        os.chmod(self.config, 0o755)
        if os.path.exists(self.settings):
            os.chown(self.settings, 0, 0)
            os.chmod(self.settings, 0o644)
        # The build tree may sit where that user cannot reach it (CI clones
        # into /root): give it its own copy of the program and its module.
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        for name in (os.path.basename(self.program), "velmuro-msgbox.so"):
            shutil.copy2(os.path.join(os.path.dirname(self.program), name), bin_dir)
        os.chmod(bin_dir, 0o755)
        self.program = os.path.join(bin_dir, os.path.basename(self.program))
        runuser = shutil.which("runuser", path=self.session["PATH"] + ":/usr/sbin:/sbin")
        expect(runuser is not None, "runuser is missing (util-linux)")
        self.run_as = [runuser, "-u", UNPRIVILEGED_USER, "--", "env"] + [
            k + "=" + v for k, v in self.session.items()]

    def gsettings(self, *args):
        return run(["gsettings", *args], env=self.session, timeout=STEP_SECONDS).stdout.strip()

    def set_old_wallpaper(self):
        for key in ("picture-uri", "picture-uri-dark"):
            self.gsettings("set", "org.gnome.desktop.background", key, "file:///old.bmp")
        return self.wallpaper()

    def wallpaper(self):
        """picture-uri and picture-uri-dark as the session store holds them."""
        return [self.gsettings("get", "org.gnome.desktop.background", key)
                for key in ("picture-uri", "picture-uri-dark")]

    def run(self, boxes=(), bus=True, memory=None, journal=None):
        """Runs the program; each of `boxes` is (caption, check) for a box expected
        in that order: it is found, `check` runs while it is open (standard
        error so far in self.stderr), then Return dismisses it. Without
        `bus`, no session bus is started for it; with `memory`, its address
        space is limited to that many bytes. `journal` makes JOURNAL_STREAM
        of the standard error's "device:inode", as a systemd service has it
        (a format string of `device` and `inode`).
        Returns (exit status, standard error)."""
        errors = tempfile.TemporaryFile(mode="w+")
        if journal is not None:
            stream = os.fstat(errors.fileno())
            self.session["JOURNAL_STREAM"] = journal.format(device=stream.st_dev, inode=stream.st_ino)
        command = on_private_bus([self.program]) if bus else [self.program]
        limit = None
        if memory is not None:
            limit = lambda: resource.setrlimit(resource.RLIMIT_AS, (memory, memory))
        process = subprocess.Popen(self.run_as + command,
                                   env=self.session, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors,
                                   start_new_session=True, preexec_fn=limit)
        try:
            for caption, check in boxes:
                window = self._find_box(process, caption)
                name = run(["xprop", "-id", window, "WM_CLASS"], env=self.session,
                           timeout=STEP_SECONDS).stdout
                expect('"Velmuro"' in name, "the box is not Velmuro's: " + name)
                if check is not None:
                    errors.seek(0)
                    self.stderr = errors.read()
                    check()
                xdotool(self.session, "windowfocus", "--sync", window, "key", "Return")
            try:
                status = process.wait(timeout=STEP_SECONDS)
            except subprocess.TimeoutExpired:
                raise Failure("Velmuro2 did not end by itself")
        finally:
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            errors.seek(0)
            self.stderr = errors.read()
        return status, self.stderr

    def _find_box(self, process, caption):
        def alive():
            expect(process.poll() is None, "Velmuro2 ended without showing the box %r" % caption)

        return find_window(self.session, caption, alive=alive)


def uri_path(value):
    """The file path of a GVariant-quoted file:// URI as gsettings prints it."""
    uri = value.strip("'")
    expect(uri.startswith("file:///"), "not a file URI: " + value)
    return urllib.parse.unquote(urllib.parse.urlsplit(uri).path)


def expect_wallpaper_from(sandbox, bitmaps):
    light, dark = sandbox.wallpaper()
    expect(uri_path(light) in bitmaps, "picture-uri %s is none of %s" % (light, bitmaps))
    expect(dark == light, "picture-uri-dark %s differs from picture-uri %s" % (dark, light))


def expect_settings(sandbox, written):
    text = sandbox.settings_text()
    expect(text == written, "%s changed from:\n%s\nto:\n%s" % (SETTINGS, written, text))


def expect_clean_exit(status):
    expect(status == 0, "exit status %d" % status)


def expect_failure_exit(status, stderr):
    # dbus-run-session reports a child killed by a signal as 128 + signal.
    expect(0 < status < 126, "exit status %d: not an orderly failure" % status)
    expect("core dumped" not in stderr and "Aborted" not in stderr, "aborted: " + stderr)


# -- the cases ---------------------------------------------------------------

@contextlib.contextmanager
def sandbox_for(program, display=True):
    sandbox = Sandbox(program, display)
    try:
        yield sandbox
    except Failure:
        if sandbox.stderr:
            print("Velmuro2 standard error:\n" + sandbox.stderr, file=sys.stderr)
        raise
    finally:
        sandbox.close()


def first_run(program):
    """No settings file: the bitmaps that come with Velmuro are the folder; one
    of them becomes the wallpaper, with no window, and the folder is written
    out for the user to edit."""
    shipped = os.path.normpath(os.path.join(os.path.dirname(program), SHIPPED_FROM_PROGRAM))
    with sandbox_for(program) as sandbox:
        expect(not os.path.exists(sandbox.settings), "the sandbox already has settings")
        bitmaps = bitmaps_in(shipped)
        expect(len(bitmaps) >= 3, "the build tree ships %d bitmaps in %s" % (len(bitmaps), shipped))
        status, stderr = sandbox.run()
        expect_clean_exit(status)
        expect_wallpaper_from(sandbox, bitmaps)
        expect(sandbox.watcher.mapped() == 0, "a window was shown")
        expect("No bitmaps" not in stderr and "Unable" not in stderr, "a message: " + stderr)
        settings = configparser.ConfigParser(interpolation=None)
        settings.read(sandbox.settings)
        expect(settings.get("Bitmap folder", "Folder", fallback=None) == shipped,
               "%s does not hold [Bitmap folder] Folder=%s:\n%s"
               % (SETTINGS, shipped, sandbox.settings_text()))


def folder_with_bitmaps(program):
    """The change itself: a bitmap of the folder, and no window at any time."""
    with sandbox_for(program) as sandbox:
        folder = sandbox.folder("pictures", ["one.bmp", "two.BMP", "three.bmp"])
        written = sandbox.write_settings(folder)
        status, stderr = sandbox.run()
        expect_clean_exit(status)
        expect_wallpaper_from(sandbox, bitmaps_in(folder))
        expect(sandbox.watcher.mapped() == 0, "a window was shown")
        expect_settings(sandbox, written)
        expect("No bitmaps" not in stderr and "Unable" not in stderr, "a message: " + stderr)


def empty_folder(program):
    """No bitmap: the error box; the wallpaper and the settings are kept."""
    with sandbox_for(program) as sandbox:
        written = sandbox.write_settings(sandbox.folder("empty"))
        before = sandbox.set_old_wallpaper()
        status, _ = sandbox.run(boxes=[("Error", None)])
        expect_clean_exit(status)
        expect(sandbox.watcher.mapped() >= 1, "the window watcher saw no box")
        expect(sandbox.wallpaper() == before, "the wallpaper changed: %s" % sandbox.wallpaper())
        expect_settings(sandbox, written)


def unwritable_settings(program):
    """A failed write of the settings: the change stands, then the box."""
    with sandbox_for(program) as sandbox:
        folder = sandbox.folder("pictures", ["one.bmp", "two.bmp"])
        written = sandbox.write_settings(folder)
        sandbox.make_settings_unwritable()
        changed_first = lambda: expect_wallpaper_from(sandbox, bitmaps_in(folder))
        status, _ = sandbox.run(boxes=[("Velmuro", changed_first)])
        expect_clean_exit(status)
        expect_wallpaper_from(sandbox, bitmaps_in(folder))
        expect_settings(sandbox, written)


def box_under_a_service(program):
    """Started by the systemd service, whose standard error is the journal:
    the message is there while the box still waits for someone at the
    screen, and only once. A JOURNAL_STREAM that names another stream (left
    to a program started from a service), or no stream at all, keeps it in
    the box alone."""
    cases = [
        # name, JOURNAL_STREAM, whether the message is on standard error
        ("the journal", "{device}:{inode}", True),
        ("another stream", "{device}:{inode}1", False),
        ("no device", ":{inode}", False),
        ("trailing text", "{device}:{inode}x", False),
        ("garbage", "journal", False),
        ("huge", "9" * 100000, False),
    ]
    for name, stream, copied in cases:
        with sandbox_for(program) as sandbox:
            folder = sandbox.folder("empty")
            written = sandbox.write_settings(folder)
            message = "No bitmaps in specified folder: " + folder

            def said_while_open():
                lines = [line for line in sandbox.stderr.splitlines() if line.endswith(message)]
                expect(len(lines) == (1 if copied else 0),
                       "%s: standard error while the box is open: %r" % (name, sandbox.stderr))

            status, stderr = sandbox.run(boxes=[("Error", said_while_open)], journal=stream)
            try:
                expect_clean_exit(status)
                lines = [line for line in stderr.splitlines() if line.endswith(message)]
                expect(lines == (["Velmuro2: " + message] if copied else []),
                       "standard error after the box: %r" % stderr)
                expect_settings(sandbox, written)
            except Failure as failure:
                raise Failure("%s: %s" % (name, failure))


def no_display(program):
    """Started from a timer or over ssh: no box can be shown."""
    cases = [
        # name, bitmaps in the folder, settings writable, message on standard error
        ("bitmaps", True, True, None),
        ("empty folder", False, True, "No bitmaps in specified folder: {folder}"),
        ("unwritable settings", True, False, "Unable to write to Velmuro2.ini."),
    ]
    for name, has_bitmaps, writable, message in cases:
        with sandbox_for(program, display=False) as sandbox:
            folder = sandbox.folder("pictures", ["one.bmp", "two.bmp"] if has_bitmaps else [])
            written = sandbox.write_settings(folder)
            before = sandbox.set_old_wallpaper()
            if not writable:
                sandbox.make_settings_unwritable()
            old_inode = os.stat(sandbox.settings).st_ino
            status, stderr = sandbox.run()
            try:
                if has_bitmaps:
                    expect_wallpaper_from(sandbox, bitmaps_in(folder))
                else:
                    expect(sandbox.wallpaper() == before, "the wallpaper changed")
                if message is None:
                    expect_clean_exit(status)
                    # Written back means replaced, even with the same text.
                    expect(os.stat(sandbox.settings).st_ino != old_inode,
                           "the settings file was not written back")
                else:
                    expect(message.format(folder=folder) in stderr, "no message %r" % message)
                    expect_failure_exit(status, stderr)
                expect_settings(sandbox, written)
            except Failure as failure:
                raise Failure("%s: %s" % (name, failure))


def desktop_not_reached(program):
    """No desktop could take the change, for a reason the user can fix: the
    reason on standard error, exit status 1 (so a timer reports the failure),
    no window, the settings still written back. A refused file is no such
    reason: one line on standard error, and the run succeeds."""
    cases = [
        # name, on a display, environment, the bitmap's bytes, exit status,
        # what the one line on standard error says
        ("no desktop found", False, {"XDG_CURRENT_DESKTOP": "NoSuchDesktop"}, None, 1,
         "no supported desktop was found: the session names none that Velmuro knows "
         '(XDG_CURRENT_DESKTOP is "NoSuchDesktop") and has no display'),
        ("dconf without a session bus", True,
         {"GSETTINGS_BACKEND": "dconf", "DBUS_SESSION_BUS_ADDRESS": "unix:path={root}/no-bus"}, None, 1,
         "the desktop settings cannot be reached"),
        ("a file that is no bitmap", True, {}, b"BM but not a picture", 0,
         "only.bmp is not a bitmap that a desktop can show"),
    ]
    for name, display, env, data, expected_status, said in cases:
        with sandbox_for(program, display=display) as sandbox:
            folder = sandbox.folder("pictures", ["only.bmp"] if data is None else [])
            if data is not None:
                with open(os.path.join(folder, "only.bmp"), "wb") as f:
                    f.write(data)
            written = sandbox.write_settings(folder)
            before = sandbox.set_old_wallpaper()
            old_inode = os.stat(sandbox.settings).st_ino
            sandbox.session.update({k: v.format(root=sandbox.root) for k, v in env.items()})
            status, stderr = sandbox.run(bus="DBUS_SESSION_BUS_ADDRESS" not in env)
            sandbox.session["GSETTINGS_BACKEND"] = "keyfile"
            try:
                expect(status == expected_status, "exit status %d, expected %d" % (status, expected_status))
                # The session bus's own daemon may complain of its limits.
                lines = [line for line in stderr.splitlines() if not line.startswith("dbus-daemon[")]
                expect(len(lines) == 1 and lines[0].startswith("Velmuro2: the wallpaper was not changed: ")
                       and said in lines[0], "standard error is not one line saying %r: %r" % (said, stderr))
                expect(sandbox.wallpaper() == before, "the wallpaper changed: %s" % sandbox.wallpaper())
                if display:
                    expect(sandbox.watcher.mapped() == 0, "a window was shown")
                expect(os.stat(sandbox.settings).st_ino != old_inode,
                       "the settings file was not written back")
                expect_settings(sandbox, written)
            except Failure as failure:
                raise Failure("%s: %s" % (name, failure))


def settings_too_large(program):
    """A settings file larger than the memory the program may have (sparse, so
    it takes no disk): it reads as missing, so the default folder is used, and
    the write fails with the usual message, once; never std::bad_alloc. The
    file is left as it was."""
    with open(program, "rb") as f:
        if b"__asan_init" in f.read():
            # Its operator new aborts on an allocation it cannot make instead
            # of throwing, and its shadow memory leaves no room for RLIMIT_AS.
            raise Skip("cannot run out of memory and live under AddressSanitizer")
    with sandbox_for(program, display=False) as sandbox:
        sandbox.write_settings("/nowhere")
        size = 4 << 30
        os.truncate(sandbox.settings, size)
        status, stderr = sandbox.run(memory=1 << 30)
        expect("bad_alloc" not in stderr, "std::bad_alloc: " + stderr)
        expect(stderr.count("Unable to write to Velmuro2.ini.") == 1,
               "not one write failure on standard error: " + stderr)
        expect("/nowhere" not in stderr, "the folder was read from the file: " + stderr)
        expect_failure_exit(status, stderr)
        expect(os.path.getsize(sandbox.settings) == size, "the settings file changed")


CASES = {f.__name__: f for f in
         (first_run, folder_with_bitmaps, empty_folder, box_under_a_service, unwritable_settings, no_display,
          desktop_not_reached, settings_too_large)}
TOOLS = ("Xvfb", "xdpyinfo", "xdotool", "xprop", "xev", "xlogo", "stdbuf", "dbus-run-session",
         "gsettings")


def run_case(argv):
    if len(argv) != 2 or argv[1] not in CASES:
        sys.exit("usage: %s PATH/TO/Velmuro2 {%s}" % (sys.argv[0], "|".join(CASES)))
    require_tools(TOOLS)
    CASES[argv[1]](os.path.abspath(argv[0]))


if __name__ == "__main__":
    main(CASES, run_case)
