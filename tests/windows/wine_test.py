#!/usr/bin/env python3
"""The Windows programs end to end under Wine, as a user meets them.

    wine_test.py --wine LOADER --root DIR make-prefix
    wine_test.py --wine LOADER --root DIR stop-prefix
    wine_test.py --wine LOADER --root DIR --bin BINDIR case NAME
    wine_test.py --list

make-prefix makes a fresh 64-bit Wine prefix in DIR/prefix (with DIR/home as
its HOME), set up for a display without a window manager, and a copy of it in
DIR/unit-prefix for the unit tests; stop-prefix ends their Wine servers. Each
case runs in a copy of DIR/prefix, under its own Xvfb, and stops everything
it started. Boxes and windows are found, typed into and
dismissed with xdotool; window_probe.exe, running in the same Wine session,
reads what X cannot show (texts, client area, controls, focus). --list
names the cases, for CMake.
"""

import argparse
import functools
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import time
from xml.etree import ElementTree

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from process_support import (Failure, Sandbox, Screen, bitmap_bytes, described, expect,  # noqa: E402
                             find_window, grab_x, main, press, run, wait_until, xdotool)

WINDOWS_ENV = {
    "WINEDEBUG": "-all",
    # No desktop menu entries, no .NET or browser engine to install.
    "WINEDLLOVERRIDES": "winemenubuilder.exe=d;mscoree,mshtml=",
    # Wine takes the system locale from this: en-US, whose ANSI code page
    # is cp1252.
    "LC_ALL": "C.UTF-8",
}
TIMEOUT = 30


class Wine:
    """One prefix, its home (HOME and, in a case's sandbox, the XDG folders
    too) and the commands that run in it."""

    def __init__(self, loader, prefix, home, display=None):
        self.loader = loader
        self.prefix = prefix
        self.env = dict(os.environ)
        self.env.update(WINDOWS_ENV)
        self.env.update(home)
        self.env.update({"WINEPREFIX": prefix, "WINELOADER": loader})
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        if display:
            self.env["DISPLAY"] = display

    def server(self):
        folder = os.path.dirname(self.loader)
        for name in ("wineserver64", "wineserver"):
            candidate = os.path.join(folder, name)
            if os.access(candidate, os.X_OK):
                return candidate
        return shutil.which("wineserver") or "wineserver"

    def run(self, *args, timeout=TIMEOUT, check_status=True, debug=None):
        """Runs a program of the prefix to its end. `debug` replaces
        WINEDEBUG, which is otherwise off."""
        env = self.env if debug is None else dict(self.env, WINEDEBUG=debug)
        return run([self.loader, *args], check=check_status, timeout=timeout, env=env)

    def start(self, *args):
        return subprocess.Popen([self.loader, *args], env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait(self, timeout=60):
        """Waits until every program of this prefix has ended by itself."""
        run([self.server(), "-w"], check=False, env=self.env, timeout=timeout)

    def stop(self):
        """Ends every process of this prefix and waits for its server."""
        run([self.server(), "-k"], check=False, env=self.env, timeout=TIMEOUT)
        run([self.server(), "-w"], check=False, env=self.env, timeout=TIMEOUT)

    def drive_c(self, *parts):
        return os.path.join(self.prefix, "drive_c", *parts)


def make_prefix(args):
    shutil.rmtree(args.root, ignore_errors=True)
    home = os.path.join(args.root, "home")
    os.makedirs(home, mode=0o700)
    wine = Wine(args.wine, os.path.join(args.root, "prefix"), {"HOME": home})
    started = time.monotonic()
    wine.run("wineboot", "--init", timeout=180)
    # Without a window manager a managed window waits for one on every
    # close: let Wine place its windows itself.
    wine.run("reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f")
    # A program that crashes ends with its backtrace on standard error,
    # instead of waiting behind a crash dialog that nobody closes.
    wine.run("reg", "add", "HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t",
             "REG_DWORD", "/d", "0", "/f")
    wine.stop()
    # The unit tests change what they test (the wallpaper, files): they get a
    # copy of their own, and every case starts from the untouched prefix.
    copy_prefix(wine.prefix, os.path.join(args.root, "unit-prefix"))
    print(f"prefix made in {time.monotonic() - started:.1f} s")


def stop_prefix(args):
    for name in ("prefix", "unit-prefix"):
        wine = Wine(args.wine, os.path.join(args.root, name), {"HOME": os.path.join(args.root, "home")})
        if os.path.isdir(wine.prefix):
            wine.stop()


def copy_prefix(template, target):
    """A copy to change freely. The system folder, most of the 700 MB and
    never written by the programs, is hard-linked."""
    system32 = os.path.join("drive_c", "windows", "system32")

    def ignore(folder, names):
        return ["system32"] if os.path.relpath(folder, template) == os.path.dirname(system32) else []

    shutil.copytree(template, target, symlinks=True, ignore=ignore)
    run(["cp", "-al", os.path.join(template, system32), os.path.join(target, system32)])


class Session:
    """A case's own prefix (a copy of the run's), HOME and display, in
    `sandbox`, whose Xvfb ends with it."""

    def __init__(self, args, sandbox):
        self.args = args
        copy_prefix(os.path.join(args.root, "prefix"), os.path.join(sandbox.root, "prefix"))
        self.screen = Screen(sandbox)
        private = {k: v for k, v in sandbox.env().items() if k == "HOME" or k.startswith("XDG_")}
        self.wine = Wine(args.wine, os.path.join(sandbox.root, "prefix"), private, self.screen.display)
        self.programs = []

    def close(self):
        for program in self.programs:
            if program.poll() is None:
                program.kill()
        self.wine.stop()

    def exe(self, name):
        return os.path.join(self.args.bin, name)

    def start(self, name):
        program = self.wine.start(self.exe(name))
        self.programs.append(program)
        return program

    def xdotool(self, *args):
        return xdotool(self.wine.env, *args, seconds=TIMEOUT)

    def find_window(self, caption):
        """The X window of a top-level window with this caption, once it is shown."""
        return find_window(self.wine.env, caption, TIMEOUT)

    def press(self, window, *keys):
        press(self.wine.env, window, *keys)

    def probe(self, *args):
        """window_probe's answer. The probe is this test's instrument, not a
        program under test: a start of it that ends before it could answer at
        all (seen once in CI: status 1, nothing on either stream) is reported
        on stderr and made again, with Wine's own errors on. An answer that
        says no (a window not found, a file without a version record) fails
        the case at once."""
        tries = []
        for attempt in range(3):
            result = self.wine.run(self.exe("window_probe.exe"), *args, check_status=False,
                                   debug="-all" if attempt == 0 else "fixme-all")
            if result.stdout.strip():
                answer = json.loads(result.stdout)
                expect(result.returncode == 0,
                       f"window_probe {args} ended with {result.returncode}: {answer}")
                return answer
            tries.append(f"try {attempt + 1} ended with {result.returncode} and no answer:\n"
                         + described(result))
            print(f"window_probe {args}: {tries[-1]}", file=sys.stderr)
            time.sleep(1)
        raise Failure(f"window_probe {args} never answered:\n" + "\n".join(tries))

    def wallpaper(self):
        return self.probe("wallpaper")["wallpaper"]

    def reg_wallpaper(self):
        """The wallpaper as `reg query` shows it (ASCII paths only)."""
        out = self.wine.run("reg", "query", "HKCU\\Control Panel\\Desktop", "/v", "Wallpaper",
                            check_status=False).stdout
        for line in out.splitlines():
            parts = line.split(None, 2)
            if len(parts) == 3 and parts[0] == "Wallpaper":
                return parts[2]
        return None

    def wait_for_exit(self, program):
        try:
            program.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end by itself")
        return program.returncode, program.stderr.read().decode(errors="replace")

    # Files: C:\ paths of the case's prefix, and their Linux places.
    def host(self, windows_path):
        expect(windows_path[:3].lower() == "c:\\", windows_path)
        return self.wine.drive_c(*windows_path[3:].split("\\"))

    def put(self, windows_path, data):
        path = self.host(windows_path)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data if isinstance(data, bytes) else data.encode("utf-8"))

    def read(self, windows_path):
        try:
            with open(self.host(windows_path), "rb") as source:
                return source.read()
        except FileNotFoundError:
            return None


# Wine names the Windows user after the Unix one.
USER = pwd.getpwuid(os.getuid()).pw_name
APPDATA = f"c:\\users\\{USER}\\AppData\\Roaming"
PER_USER_INI = f"{APPDATA}\\Velmuro2.ini"
LEGACY_INI = "c:\\windows\\Velmuro2.ini"


def settings(folder):
    return f"[Bitmap folder]\r\nFolder={folder}\r\n".encode("utf-8")


def expect_box(session, caption, text):
    """The error box: found by its caption, checked, dismissed with Return."""
    window = session.find_window(caption)
    box = session.probe("window", caption)
    expect(box["found"], f"no box captioned {caption!r}")
    texts = [c["text"] for c in box["controls"] if c["class"] == "Static" and c["text"]]
    buttons = [c["text"] for c in box["controls"] if c["class"] == "Button"]
    expect(texts == [text], f"box {caption!r} says {texts}, expected {text!r}")
    expect(buttons == ["OK"], f"box {caption!r} has the buttons {buttons}")
    icons = [c for c in box["controls"] if c["class"] == "Static" and not c["text"]]
    expect(len(icons) == 1, f"box {caption!r} shows no icon")
    left, top, width, height = box["frame"]
    screen_w, screen_h = box["screen"]
    expect(abs(left + width / 2 - screen_w / 2) <= 1 and abs(top + height / 2 - screen_h / 2) <= 1,
          f"box {caption!r} at {box['frame']} is not centred on {box['screen']}")
    session.press(window, "Return")


def expect_ends(session, program, status=0):
    code, errors = session.wait_for_exit(program)
    expect(code == status, f"exit status {code}, expected {status}; stderr: {errors}")


# --- Velmuro2 ---------------------------------------------------------------

def velmuro2_first_run(session):
    # A fresh prefix has no bitmap in c:\windows.
    before = session.wallpaper()
    program = session.start("Velmuro2.exe")
    expect_box(session, "Error", "No bitmaps in specified folder: c:\\windows")
    expect_ends(session, program)
    expect(session.read(PER_USER_INI) == settings("c:\\windows"),
          f"settings file holds {session.read(PER_USER_INI)!r}")
    expect(session.read(LEGACY_INI) is None, "a file was written to the Windows directory")
    expect(session.wallpaper() == before, "the wallpaper was changed")


def velmuro2_folder_with_bitmaps(session):
    names = ["one.bmp", "Two.BMP", "three.bmp"]
    for name in names:
        session.put(f"c:\\pics\\{name}", bitmap_bytes())
    session.put("c:\\pics\\not-a-bitmap.png", b"x")
    session.put(PER_USER_INI, settings("c:\\pics"))
    # The whole run, with no window to dismiss: a box would stall it.
    program = session.start("Velmuro2.exe")
    expect_ends(session, program)
    chosen = session.reg_wallpaper()
    expect(chosen in [f"c:\\pics\\{n}" for n in names], f"wallpaper {chosen!r}")
    expect(session.read(PER_USER_INI) == settings("c:\\pics"), "the settings file changed")


def velmuro2_legacy_file(session):
    session.put("c:\\old pics\\only.bmp", bitmap_bytes())
    legacy = settings("c:\\old pics") + b"[Other]\r\nKey=kept\r\n"
    session.put(LEGACY_INI, legacy)
    program = session.start("Velmuro2.exe")
    expect_ends(session, program)
    expect(session.reg_wallpaper() == "c:\\old pics\\only.bmp", "the legacy folder was not used")
    expect(session.read(LEGACY_INI) == legacy, "the file in the Windows directory was changed")
    own = session.read(PER_USER_INI) or b""
    expect(own.startswith(settings("c:\\old pics")) and b"[Other]\r\nKey=kept" in own,
          f"the user's own file holds {own!r}")


def velmuro2_legacy_code_pages(session):
    """A legacy file in the ANSI code page of the older program's days, and
    one saved as Unicode, each read and carried over whole."""
    # A folder of its own for each, so that each run's change shows; the
    # Unicode one holds what no ANSI code page has.
    for name, encoding, mark, folder in (
            ("cp1252", "cp1252", b"", "c:\\Bilder \u00e4"),
            ("UTF-16", "utf-16-le", b"\xff\xfe", "c:\\Bilder \u00e4\u03a9\u65e5")):
        session.put(f"{folder}\\only.bmp", bitmap_bytes())
        text = f"[Bitmap folder]\r\nFolder={folder}\r\n[Other]\r\nKey=caf\u00e9\r\n"
        legacy = mark + text.encode(encoding)
        session.put(LEGACY_INI, legacy)
        expect_ends(session, session.start("Velmuro2.exe"))
        expect(session.wallpaper() == f"{folder}\\only.bmp",
              f"{name}: wallpaper {session.wallpaper()!r}")
        expect(session.read(LEGACY_INI) == legacy, f"{name}: the legacy file was changed")
        own = session.read(PER_USER_INI) or b""
        # Converted where it was in the ANSI code page; Unicode stays Unicode.
        expected = text.encode("utf-8") if encoding == "cp1252" else legacy
        expect(own == expected, f"{name}: the user's own file holds {own!r}, expected {expected!r}")
        os.remove(session.host(PER_USER_INI))


def velmuro2_unwritable_settings(session):
    session.put("c:\\pics\\only.bmp", bitmap_bytes())
    session.put(LEGACY_INI, settings("c:\\pics"))
    # The application-data folder is a file: nothing can be written in it,
    # whoever runs the program.
    roaming = session.host(APPDATA)
    shutil.rmtree(roaming)
    with open(roaming, "w") as blocker:
        blocker.write("not a folder")
    program = session.start("Velmuro2.exe")
    # The change is made first; the write fails at the end.
    expect_box(session, "Velmuro", "Unable to write to Velmuro2.ini.")
    expect_ends(session, program)
    expect(session.reg_wallpaper() == "c:\\pics\\only.bmp", "the wallpaper was not changed")


def velmuro2_non_ascii_name(session):
    # Greek and Japanese: outside every single-byte code page.
    folder = "c:\\Bilder \u00e4\u03a9"
    name = "\u03a9mega-\u65e5\u672c.bmp"
    session.put(f"{folder}\\{name}", bitmap_bytes())
    session.put(PER_USER_INI, settings(folder))
    program = session.start("Velmuro2.exe")
    expect_ends(session, program)
    expect(session.wallpaper() == f"{folder}\\{name}", f"wallpaper {session.wallpaper()!r}")
    expect(session.read(PER_USER_INI) == settings(folder), "the folder was not written back as read")


# --- Velmuro1 ---------------------------------------------------------------

CAPTION = "Desktop wallpaper"


def velmuro1_window(session):
    program = session.start("Velmuro1.exe")
    session.find_window(CAPTION)
    window = session.probe("window", CAPTION)
    expect(window["client"][2:] == [185, 105], f"client area {window['client']}")
    expect(window["caption"] and window["sysmenu"], "no caption or system menu")
    expect(not window["minimizebox"] and not window["maximizebox"] and not window["sizable"],
          "the frame is not a fixed dialog frame")
    left, top, width, height = window["frame"]
    expect(abs(left + width / 2 - window["screen"][0] / 2) <= 1
          and abs(top + height / 2 - window["screen"][1] / 2) <= 1,
          f"window at {window['frame']} is not centred")
    controls = {c["class"]: c for c in window["controls"]}
    expect(set(controls) == {"Button", "Edit"}, f"controls {list(controls)}")
    button, edit = controls["Button"], controls["Edit"]
    expect(edit["rect"] == [12, 24, 161, 21] and edit["text"] == "c:\\windows", f"Edit1 {edit}")
    expect(button["rect"] == [55, 64, 75, 25] and button["text"] == "&Change" and button["default"],
          f"Button1 {button}")
    expect(edit["focused"], "the edit box does not hold the focus")
    order = [c["class"] for c in window["controls"] if c["tabstop"]]
    expect(order == ["Edit", "Button"], f"tab order {order}")
    session.press(session.find_window(CAPTION), "alt+F4")
    expect_ends(session, program)


def type_folder(session, folder, key="Return"):
    """Types `folder` over the edit box's text, then presses `key`."""
    x_window = session.find_window(CAPTION)
    session.xdotool("windowfocus", "--sync", x_window)
    # A classic edit box selects all with Home, Shift+End (Ctrl+A is not
    # one of its keys).
    session.xdotool("key", "--clearmodifiers", "Home", "shift+End")
    session.xdotool("type", "--delay", "20", folder)
    session.xdotool("key", "--clearmodifiers", key)
    return x_window


def wait_for_wallpaper(session, wanted):
    try:
        wait_until(lambda: session.reg_wallpaper() in wanted, f"the wallpaper to be one of {wanted}",
                   TIMEOUT, interval=0.2)
    except Failure:
        raise Failure(f"wallpaper {session.reg_wallpaper()!r}, expected one of {wanted}")


def velmuro1_enter_sets_wallpaper(session):
    names = ["a.bmp", "b.bmp"]
    for name in names:
        session.put(f"c:\\pics\\{name}", bitmap_bytes())
    session.put("c:\\other\\only.bmp", bitmap_bytes())
    program = session.start("Velmuro1.exe")
    # Enter in the edit box presses the default button.
    type_folder(session, "c:\\pics")
    wait_for_wallpaper(session, [f"c:\\pics\\{n}" for n in names])
    window = session.probe("window", CAPTION)
    edit = [c for c in window["controls"] if c["class"] == "Edit"][0]
    expect(edit["text"] == "c:\\pics", f"the edit box now holds {edit['text']!r}")
    # Alt+C, the button's mnemonic, does the same with the folder now typed.
    x_window = type_folder(session, "c:\\other", key="alt+c")
    wait_for_wallpaper(session, ["c:\\other\\only.bmp"])
    session.press(x_window, "alt+F4")
    expect_ends(session, program)


def velmuro1_empty_folder(session):
    os.makedirs(session.host("c:\\empty"))
    before = session.wallpaper()
    program = session.start("Velmuro1.exe")
    x_window = type_folder(session, "c:\\empty")
    expect_box(session, "Error", "No bitmaps in the specified folder.")
    # The window stays, active again, the folder as typed.
    window = session.probe("window", CAPTION)
    edit = [c for c in window["controls"] if c["class"] == "Edit"][0]
    expect(window["active"] and edit["text"] == "c:\\empty", f"after the box: {window}")
    expect(session.wallpaper() == before, "the wallpaper was changed")
    session.press(x_window, "alt+F4")
    expect_ends(session, program)


def set_dpi(session, dpi):
    """The system DPI (the display scale) that programs started from now on see."""
    session.wine.run("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
                     "REG_DWORD", "/d", str(dpi), "/f")


def screenshot(session, name, frame):
    """Keeps a picture of `frame` (left, top, width, height) in the output folder."""
    if not session.args.output:
        return
    os.makedirs(session.args.output, exist_ok=True)
    target = os.path.join(session.args.output, f"{name}.png")
    grab_x(session.wine.env, seconds=TIMEOUT).crop(*frame).save(target)
    print(f"screenshot: {target}")


def near(got, wanted):
    return len(got) == len(wanted) and all(abs(g - w) <= 1 for g, w in zip(got, wanted))


def velmuro1_scaled(session, dpi):
    """The window laid out for `dpi`: every figure of the 96-dpi form scaled
    within a pixel, the caption whole, the message box at the same scale."""
    set_dpi(session, dpi)
    os.makedirs(session.host("c:\\empty"))
    program = session.start("Velmuro1.exe")
    session.find_window(CAPTION)
    window = session.probe("window", CAPTION)
    scale = dpi / 96

    def scaled(rect):
        left, top, width, height = rect
        return [round(left * scale), round(top * scale), round((left + width) * scale) - round(left * scale),
                round((top + height) * scale) - round(top * scale)]

    expect(window["dpi"] == dpi, f"the window's DPI is {window['dpi']}, expected {dpi}")
    # The controls of version 6, which take the system's visual style: from
    # that side-by-side assembly, not the system folder's version 5.
    expect("microsoft.windows.common-controls_6595b64144ccf1df_6." in window["comctl32"].lower(),
          f"common controls loaded from {window['comctl32']!r}")
    expect(near(window["client"][2:], scaled([0, 0, 185, 105])[2:]), f"client area {window['client']}")
    controls = {c["class"]: c for c in window["controls"]}
    for name, rect in (("Edit", [12, 24, 161, 21]), ("Button", [55, 64, 75, 25])):
        expect(near(controls[name]["rect"], scaled(rect)),
              f"{name} at {controls[name]['rect']}, expected {scaled(rect)} at {dpi} dpi")
    title = window["title"]
    expect(title["text_width"] <= title["room"],
          f"the caption needs {title['text_width']} pixels and has {title['room']}")
    left, top, width, height = window["frame"]
    expect(abs(left + width / 2 - window["screen"][0] / 2) <= 1
          and abs(top + height / 2 - window["screen"][1] / 2) <= 1,
          f"window at {window['frame']} is not centred")
    screenshot(session, f"velmuro1-{dpi}dpi", window["frame"])

    x_window = type_folder(session, "c:\\empty")
    session.find_window("Error")
    box = session.probe("window", "Error")
    expect(box["dpi"] == dpi, f"the box's DPI is {box['dpi']}")
    screenshot(session, f"velmuro1-{dpi}dpi-error", box["frame"])
    expect_box(session, "Error", "No bitmaps in the specified folder.")
    session.press(x_window, "alt+F4")
    expect_ends(session, program)


def velmuro1_dpi_change(session):
    """The window moved to monitors of other DPIs (main_window_win_test.exe)."""
    result = session.wine.run(session.exe("main_window_win_test.exe"), timeout=60, check_status=False)
    print(result.stdout)
    expect(result.returncode == 0, f"main_window_win_test ended with {result.returncode}")


# --- Both ---------------------------------------------------------------------

def version_records(session):
    for program in ("Velmuro1.exe", "Velmuro2.exe"):
        record = session.probe("version", session.exe(program))
        expected = {
            "file_version_numbers": [1, 0, 0, 0], "product_version_numbers": [1, 0, 0, 0],
            "FileVersion": "1.0.0", "ProductVersion": "1.0.0",
            "FileDescription": "Changes your desktop wallpaper", "ProductName": "Velmuro",
        }
        got = {key: record.get(key) for key in expected}
        expect(got == expected, f"{program}: version record {record}")
        expect(record["icons"] >= 1, f"{program} carries no icon")


def manifests(session):
    """What each program asks of the system, read from the program itself."""
    windows_settings = {
        "dpiAware": "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware",
        "dpiAwareness": "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness",
        "activeCodePage": "{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage",
    }
    for program in ("Velmuro1.exe", "Velmuro2.exe"):
        text = session.probe("manifest", session.exe(program))["manifest"]
        expect(text, f"{program} carries no manifest")
        root = ElementTree.fromstring(text.encode("utf-8"))
        settings_found = {name: [e.text.strip() for e in root.iter(tag)]
                          for name, tag in windows_settings.items()}
        expect(settings_found == {"dpiAware": ["true/pm"], "dpiAwareness": ["PerMonitorV2, PerMonitor"],
                                 "activeCodePage": ["UTF-8"]},
              f"{program}: window settings {settings_found}")
        dependencies = [e.attrib for e in root.iter("{urn:schemas-microsoft-com:asm.v1}assemblyIdentity")
                        if e.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
        expect(len(dependencies) == 1 and dependencies[0].get("version") == "6.0.0.0"
              and dependencies[0].get("publicKeyToken") == "6595b64144ccf1df",
              f"{program}: common controls {dependencies}")


# --- The setup program ----------------------------------------------------------

LOCALAPPDATA = f"c:\\users\\{USER}\\AppData\\Local"
INSTALL_DIR = f"{LOCALAPPDATA}\\Programs\\Velmuro"
SHORTCUT = f"{APPDATA}\\Microsoft\\Windows\\Start Menu\\Programs\\Velmuro.lnk"
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmuro"
RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run"


def read_registry(session):
    """Every key of the prefix's registry files with its values, as Wine last
    saved them: {(file, key): {name: data}}."""
    values = {}
    for name in ("user.reg", "system.reg"):
        with open(os.path.join(session.wine.prefix, name), encoding="utf-8", errors="replace") as source:
            text = source.read().replace("\\\n  ", "")
        key = None
        for line in text.splitlines():
            if line.startswith("["):
                key = (name, line[1:line.index("]")].lower())
                values[key] = {}
            elif key and line[:1] in ('"', "@") and "=" in line:
                if line.startswith("@"):
                    value_name, data = "@", line[2:]
                else:
                    end = line.index('"=')
                    value_name, data = line[1:end], line[end + 2:]
                values[key][value_name.lower()] = data
    return values


def registry_changes(before, after):
    """What was added or changed between two readings: [(key, value name, data)]."""
    changes = []
    for key, entries in after.items():
        old = before.get(key)
        if old is None:
            changes.append((key, None, None))
            old = {}
        changes += [(key, name, data) for name, data in entries.items() if old.get(name) != data]
    return changes


def file_tree(session):
    root = session.wine.drive_c()
    found = set()
    for folder, folders, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, n), root).lower() for n in folders + files)
    return found


def reg_string(data):
    """A string value as a .reg file of Wine's writes it, decoded: "\\xNNNN"
    for what is not ASCII (up to four hex digits, as Wine reads it)."""
    if not data.startswith('"') or not data.endswith('"'):
        return None
    text, out, i = data[1:-1], [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            if text[i + 1] == "x":
                digits = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:]).group()
                out.append(chr(int(digits, 16)))
                i += 2 + len(digits)
                continue
            out.append({"n": "\n", "r": "\r", "t": "\t", "0": "\0"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def user_value(registry, key, name):
    """A string value of the user's registry (key without "HKCU\\"), None
    where missing."""
    entries = registry.get(("user.reg", key.lower().replace("\\", "\\\\")), {})
    return reg_string(entries[name.lower()]) if name.lower() in entries else None


def set_wallpaper_record(session, path):
    session.wine.run("reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "Wallpaper", "/d", path, "/f")


def snapshot(session):
    """The files and registry of the prefix, with every program ended."""
    session.wine.stop()
    return file_tree(session), read_registry(session)


def install(session, *options, folder=INSTALL_DIR):
    """Runs the setup silently and checks what it put in place."""
    # The command line exactly as given: "/D=" must not be quoted.
    setup = "z:" + os.path.abspath(session.args.setup).replace("/", "\\")
    status = session.probe("run", " ".join([f'"{setup}"', "/S", *options]))["status"]
    expect(status == 0, f"the setup ended with {status}")
    for name in ("Velmuro1.exe", "Velmuro2.exe"):
        with open(os.path.join(os.path.dirname(session.args.setup), "dist", name), "rb") as shipped:
            expect(session.read(f"{folder}\\{name}") == shipped.read(), f"{name} not installed as shipped")
    expect(session.read(f"{folder}\\Uninstall.exe"), "no uninstaller")
    link = session.probe("shortcut", SHORTCUT)
    expect(link["target"].lower() == f"{folder}\\Velmuro1.exe".lower(), f"the Start-menu entry: {link}")
    registry = snapshot(session)[1]
    entries = {name: user_value(registry, UNINSTALL_KEY, name)
               for name in ("DisplayName", "DisplayVersion", "InstallLocation", "UninstallString",
                            "QuietUninstallString")}
    expected = {"DisplayName": "Velmuro", "DisplayVersion": "1.0.0", "InstallLocation": folder,
                "UninstallString": f'"{folder}\\Uninstall.exe"',
                "QuietUninstallString": f'"{folder}\\Uninstall.exe" /S'}
    expect({k: (v or "").lower() for k, v in entries.items()} == {k: v.lower() for k, v in expected.items()},
          f"the uninstall entry {entries}")
    return registry


def uninstall(session, folder=INSTALL_DIR):
    result = session.wine.run(f"{folder}\\Uninstall.exe", "/S", timeout=60, check_status=False)
    # The uninstaller runs from a copy of itself, which it leaves to end on
    # its own and to be deleted at the next restart: one follows.
    session.wine.wait()
    session.wine.run("wineboot", "--restart", timeout=60)
    expect(result.returncode == 0, "the uninstaller failed")


def expect_as_before(session, before, changed_by_programs=()):
    """Nothing of the setup's left: the files and the user's registry as in
    `before`, but for the values named (key, value name) that the programs
    themselves changed. The machine's registry, which a per-user setup cannot
    write, changes with Wine's own bookkeeping and the sign-in; so does
    Wine's own key of the user's (its list of the host's fonts)."""
    files_before, registry_before = before
    files_after, registry_after = snapshot(session)
    added, removed = sorted(files_after - files_before), sorted(files_before - files_after)
    changes = registry_changes(registry_before, registry_after)
    print("files added:", added, "removed:", removed)
    print("registry changes:", changes)
    expect(not removed, f"removed: {removed}")
    expect(not added, f"left behind: {added}")
    left = [c for c in changes
            if (c[0][0] == "user.reg" and not c[0][1].startswith("software\\\\wine\\\\")
                or "velmuro" in repr(c).lower()) and c[:2] not in changed_by_programs]
    expect(not left, f"left in the registry: {left}")


def installer_round_trip(session):
    """Installed silently with the sign-in entry, used, uninstalled silently:
    afterwards the files and the user's registry are as before, but for the
    settings file and the wallpaper that the programs changed."""
    expect(session.args.setup, "no setup program given (--setup)")
    session.put("c:\\pics\\only.bmp", bitmap_bytes())
    session.put(PER_USER_INI, settings("c:\\pics"))
    set_wallpaper_record(session, "c:\\before.bmp")
    before = snapshot(session)

    record = session.probe("version", session.args.setup)
    expect(record.get("product_version_numbers") == [1, 0, 0, 0] and record.get("ProductName") == "Velmuro"
          and record.get("ProductVersion") == "1.0.0", f"the setup's version record {record}")

    registry = install(session, "/AUTOSTART")
    run = user_value(registry, RUN_KEY, "Velmuro") or ""
    expect(run.lower() == f'"{INSTALL_DIR}\\Velmuro2.exe"'.lower(), f"the sign-in entry {run!r}")

    # Velmuro2 from where it was installed...
    program = session.wine.start(f"{INSTALL_DIR}\\Velmuro2.exe")
    session.programs.append(program)
    expect_ends(session, program)
    expect(session.reg_wallpaper() == "c:\\pics\\only.bmp", f"wallpaper {session.reg_wallpaper()!r}")
    # ...and at sign-in: wineboot starts what the Run keys name, as a
    # sign-in does.
    set_wallpaper_record(session, "c:\\before.bmp")
    session.wine.run("wineboot", timeout=60)
    wait_for_wallpaper(session, ["c:\\pics\\only.bmp"])
    # Velmuro2 writes its settings at the end: let it finish.
    session.wine.wait()

    uninstall(session)
    expect_as_before(session, before, [(("user.reg", "control panel\\\\desktop"), "wallpaper")])
    expect(session.read(PER_USER_INI) == settings("c:\\pics"), "the settings file was not kept")


def installer_own_folder(session):
    """A folder of the user's choice, with blanks and a non-ASCII name, in a
    folder the setup makes; no sign-in entry."""
    expect(session.args.setup, "no setup program given (--setup)")
    before = snapshot(session)
    folder = "c:\\Meine Programme \u00e4\\Velmuro"
    registry = install(session, f"/D={folder}", folder=folder)
    expect(user_value(registry, RUN_KEY, "Velmuro") is None, "a sign-in entry was made")
    uninstall(session, folder)
    expect_as_before(session, before)


# The cases, each run in its own copy of the prefix; those named installer_
# need the setup program (--setup), which CMake gives them where it was made.
CASES = {
    "velmuro2_first_run": velmuro2_first_run,
    "velmuro2_folder_with_bitmaps": velmuro2_folder_with_bitmaps,
    "velmuro2_legacy_file": velmuro2_legacy_file,
    "velmuro2_legacy_code_pages": velmuro2_legacy_code_pages,
    "velmuro2_unwritable_settings": velmuro2_unwritable_settings,
    "velmuro2_non_ascii_name": velmuro2_non_ascii_name,
    "velmuro1_window": velmuro1_window,
    "velmuro1_enter_sets_wallpaper": velmuro1_enter_sets_wallpaper,
    "velmuro1_empty_folder": velmuro1_empty_folder,
    "velmuro1_at_96_dpi": functools.partial(velmuro1_scaled, dpi=96),
    "velmuro1_at_144_dpi": functools.partial(velmuro1_scaled, dpi=144),
    "velmuro1_dpi_change": velmuro1_dpi_change,
    "version_records": version_records,
    "manifests": manifests,
    "installer_round_trip": installer_round_trip,
    "installer_own_folder": installer_own_folder,
}


def run_case(argv):
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine", required=True, help="the 64-bit Wine loader")
    parser.add_argument("--root", required=True, help="where the run's prefix lives")
    parser.add_argument("--bin", help="the folder of the programs and window_probe.exe")
    parser.add_argument("--output", help="where the cases keep their screenshots")
    parser.add_argument("--setup", help="the setup program, for the installer's case")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("make-prefix")
    commands.add_parser("stop-prefix")
    case = commands.add_parser("case")
    case.add_argument("name", choices=sorted(CASES))
    args = parser.parse_args(argv)
    if args.command == "make-prefix":
        make_prefix(args)
    elif args.command == "stop-prefix":
        stop_prefix(args)
    else:
        run_one(args)


def run_one(args):
    started = time.monotonic()
    # Beside the template prefix, so that its system folder can be hard-linked:
    # links cannot cross into another file system (a tmpfs on /tmp).
    sandbox = Sandbox(f"case-{args.name}-", parent=args.root)
    session = None
    try:
        session = Session(args, sandbox)
        CASES[args.name](session)
    except subprocess.TimeoutExpired as error:
        raise Failure(f"{args.name}: {error}")
    except Failure as failure:
        raise Failure(f"{args.name}: {failure}")
    finally:
        if session:
            session.close()
        sandbox.close()
    print(f"PASS {args.name} ({time.monotonic() - started:.1f} s)")


if __name__ == "__main__":
    main(CASES, run_case)
