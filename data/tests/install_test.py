#!/usr/bin/env python3
"""Velmuro as installed: the install tree, the programs run from it, the
systemd user units and the Debian package.

Every case works on a fresh install in a temporary folder, never on the
build folder, and gives the programs a private home, display and bus.

  tree     `cmake --install` into a DESTDIR: exactly the expected files, with
           their modes, no path into the build or source folder, the desktop
           entries and the AppStream data validated, the manual pages clean
  moved    an install moved whole to another prefix, the build and source
           folders hidden: Velmuro2's first run there takes a bitmap of the
           moved install's own folder and writes that folder to its settings
  run      the installed programs, with the build and source folders hidden:
           Velmuro2 changes the GNOME wallpaper (GSettings keyfile store) and
           shows its message box through the installed module; Velmuro1's
           window names the menu entry on X11 (WM_CLASS) and on Wayland
           (app_id, under a headless sway)
  units    the systemd user units, verified by systemd-analyze against the
           installed program and manual page, and again once the program is
           gone (a package removed under an enabled timer)
  package  the .deb from cpack: name, control data, contents, lintian
  dpkg     that .deb installed with dpkg into a copy-on-write image of this
           system, Velmuro2 run there, then removed without a trace

usage: install_test.py CASE --build DIR --source DIR [layout options]
       install_test.py --list   (the cases, for CMake)

Two steps run in a private mount namespace that a case made (unshare):
`dpkg-inside` for the dpkg case, and `hidden FOLDER... -- PROGRAM ARG...`,
which lays an empty folder over each FOLDER and then runs the program.
"""

import argparse
import os
import re
import shutil
import stat
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from process_support import (SKIPPED, Failure, Screen, Skip, Sway, die_with_parent,  # noqa: E402
                             expect, find_window, main, on_private_bus, run, settings_text,
                             wait_until, write_bitmap, xdotool)
import process_support  # noqa: E402

STEP_SECONDS = 30
# The desktops Velmuro works with, as the package's description, the manual
# pages and the README all name them.
DESKTOPS = ("GNOME", "KDE Plasma", "Xfce", "Cinnamon", "MATE", "Budgie", "LXQt", "LXDE", "sway",
            "Hyprland", "river", "labwc", "niri", "wayfire", "X11 window managers")
SCRIPT = os.path.abspath(__file__)


def read_desktop_entry(path):
    entry = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                entry[key] = value
    return entry


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


class Layout:
    """Where each installed file goes, relative to the install prefix."""

    def __init__(self, o):
        self.o = o
        self.id = o.app_id

    def files(self):
        o = self.o
        files = {
            o.bindir + "/Velmuro1": 0o755,
            o.bindir + "/Velmuro2": 0o755,
            o.libdir + "/velmuro/velmuro-msgbox.so": 0o644,
            o.libdir + "/velmuro/velmuro-x11.so": 0o644,
            o.datadir + "/applications/" + self.id + ".desktop": 0o644,
            o.datadir + "/icons/hicolor/scalable/apps/" + self.id + ".svg": 0o644,
            o.datadir + "/metainfo/" + self.id + ".metainfo.xml": 0o644,
            o.datadir + "/velmuro/velmuro-autostart.desktop": 0o644,
            o.mandir + "/man1/Velmuro1.1.gz": 0o644,
            o.mandir + "/man1/Velmuro2.1.gz": 0o644,
            o.unitdir + "/velmuro.service": 0o644,
            o.unitdir + "/velmuro.timer": 0o644,
        }
        if o.with_restore == "1":
            files[o.libexecdir + "/velmuro/velmuro-restore"] = 0o755
        for name in self.bitmaps():
            files[o.datadir + "/velmuro/bitmaps/" + name] = 0o644
        return files

    def bitmaps(self):
        """The bitmaps that come with Velmuro, as the script that draws them
        names them."""
        script = os.path.join(self.o.source, "data", "bitmaps", "draw_bitmaps.py")
        return run([sys.executable, script, "--list"]).stdout.split()

    def desktop_entry(self, prefix):
        return os.path.join(prefix, self.o.datadir, "applications", self.id + ".desktop")


class Sandbox(process_support.Sandbox):
    """A temporary folder with a private home for the programs; another user
    (the one sway runs as) must reach the install in it."""

    def __init__(self):
        super().__init__("velmuro-install-test-", readable_by_others=True)


def install(o, sandbox, prefix=None):
    """`cmake --install` of the build: into a DESTDIR with the configured
    prefix, or straight into `prefix`. Returns the prefix as seen on disk."""
    args = ["cmake", "--install", o.build]
    env = dict(os.environ)
    if prefix is None:
        env["DESTDIR"] = os.path.join(sandbox.root, "destdir")
        seen = env["DESTDIR"] + o.prefix
    else:
        args += ["--prefix", prefix]
        env.pop("DESTDIR", None)
        seen = prefix
    run(args, env=env)
    return seen


def listed_files(top):
    found = {}
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            found[os.path.relpath(path, top)] = stat.S_IMODE(os.lstat(path).st_mode)
    return found


def check_no_build_paths(o, prefix, sandbox):
    """Nothing installed may lean on the build or source folder. Debug
    information names the sources, as it should, so ELF files are searched
    without it."""
    needles = {os.path.realpath(o.build).encode(), os.path.realpath(o.source).encode()}
    stripped = os.path.join(sandbox.root, "stripped")
    for relative in listed_files(prefix):
        path = os.path.join(prefix, relative)
        if is_elf(path):
            run(["objcopy", "--strip-debug", path, stripped])
            dynamic = run(["readelf", "-d", path]).stdout
            expect("RPATH" not in dynamic and "RUNPATH" not in dynamic,
                   relative + " carries a library search path:\n" + dynamic)
            path = stripped
        with open(path, "rb") as f:
            data = f.read()
        for needle in needles:
            expect(needle not in data, "%s names %s" % (relative, needle.decode()))


# ---- tree -------------------------------------------------------------------

def case_tree(o):
    layout = Layout(o)
    sandbox = Sandbox()
    try:
        prefix = install(o, sandbox)
        destdir = os.path.join(sandbox.root, "destdir")
        outside = [p for p in listed_files(destdir) if not ("/" + p).startswith(o.prefix + "/")]
        expect(not outside, "installed outside the prefix %s: %s" % (o.prefix, outside))

        found = listed_files(prefix)
        expected = layout.files()
        expect(set(found) == set(expected),
               "the install tree differs: missing %s, unexpected %s"
               % (sorted(set(expected) - set(found)), sorted(set(found) - set(expected))))
        wrong = {p: "%o" % found[p] for p in expected if found[p] != expected[p]}
        expect(not wrong, "wrong modes (expected 755 for programs, 644 otherwise): %s" % wrong)
        check_no_build_paths(o, prefix, sandbox)

        # The menu entry starts the installed program, with the installed icon.
        entry = read_desktop_entry(layout.desktop_entry(prefix))
        expect(os.access(os.path.join(prefix, o.bindir, entry["Exec"].split()[0]), os.X_OK),
               "the menu entry starts %r, which is not in %s" % (entry["Exec"], o.bindir))
        expect(entry["Icon"] == layout.id, "the menu entry's icon is " + entry["Icon"])
        for key, value in (("Name", "Velmuro"), ("GenericName", "Desktop wallpaper"),
                           ("Comment", "Changes your desktop wallpaper")):
            expect(entry.get(key) == value, "the menu entry has %s=%r" % (key, entry.get(key)))

        # The login entry and the service start Velmuro2 where it was installed.
        velmuro2 = os.path.join(o.prefix, o.bindir, "Velmuro2")
        autostart = read_desktop_entry(os.path.join(prefix, o.datadir,
                                                    "velmuro/velmuro-autostart.desktop"))
        expect(autostart["Exec"] == velmuro2, "the login entry runs " + autostart["Exec"])
        with open(os.path.join(prefix, o.unitdir, "velmuro.service")) as f:
            expect("\nExecStart=%s\n" % velmuro2 in f.read(), "the service does not run " + velmuro2)

        for path in (layout.desktop_entry(prefix), os.path.join(prefix, o.datadir,
                                                                "velmuro/velmuro-autostart.desktop")):
            result = run(["desktop-file-validate", path], check=False)
            expect(result.returncode == 0 and not result.stdout.strip(),
                   "desktop-file-validate %s:\n%s%s" % (path, result.stdout, result.stderr))
        # validate-tree also checks that the metainfo's desktop entry is there.
        result = run(["appstreamcli", "validate-tree", "--no-net", prefix], check=False)
        expect(result.returncode == 0, "appstreamcli validate-tree:\n" + result.stdout + result.stderr)

        # The screenshot is fetched from the repository's docs/ folder.
        with open(os.path.join(prefix, o.datadir, "metainfo", layout.id + ".metainfo.xml")) as f:
            images = re.findall(r"<image>[^<]*/raw/[^/<]+/([^<]+)</image>", f.read())
        expect(images, "the AppStream data names no screenshot in the repository")
        for image in images:
            expect(os.path.isfile(os.path.join(o.source, image)),
                   "the screenshot %s is not in the sources" % image)

        check_version_record(o, prefix, layout)
        for page in ("Velmuro1.1.gz", "Velmuro2.1.gz"):
            path = os.path.join(prefix, o.mandir, "man1", page)
            result = run(["man", "--warnings", "-l", path], check=False,
                         env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
            expect(result.returncode == 0 and not result.stderr.strip(),
                   "man %s:\n%s" % (page, result.stderr))
            for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "ENVIRONMENT", "EXIT STATUS",
                            "SUPPORTED DESKTOPS"):
                expect(re.search(r"^%s$" % section, result.stdout, re.M),
                       "%s has no %s section" % (page, section))
            desktops = re.search(r"^SUPPORTED DESKTOPS$(.*?)^\S", result.stdout, re.M | re.S)
            for desktop in DESKTOPS:
                expect(desktop in " ".join(desktops.group(1).split()),
                       "%s's SUPPORTED DESKTOPS do not name %s" % (page, desktop))
    finally:
        sandbox.close()


def check_version_record(o, prefix, layout):
    entry = read_desktop_entry(layout.desktop_entry(prefix))
    expect(entry.get("X-Velmuro-Version") == o.version,
           "the menu entry records version %r" % entry.get("X-Velmuro-Version"))
    with open(os.path.join(prefix, o.datadir, "metainfo", layout.id + ".metainfo.xml")) as f:
        expect('<release version="%s"' % o.version in f.read(),
               "the AppStream data has no release " + o.version)
    for page in ("Velmuro1.1.gz", "Velmuro2.1.gz"):
        text = run(["zcat", os.path.join(prefix, o.mandir, "man1", page)]).stdout
        expect(re.search(r'^\.TH \S+ 1 "[^"]*" "Velmuro %s"' % re.escape(o.version), text, re.M),
               page + " does not name Velmuro " + o.version)


# ---- run --------------------------------------------------------------------

def hidden_folders_wrapper(o, sandbox):
    """A command prefix that runs a program with the build and source folders
    replaced by empty ones, so that a program which needs them fails. It
    takes a private mount namespace; without the right to make one, the
    programs run with the folders in place and the check of installed files
    for build paths stands alone."""
    # The deeper folder first: the build folder may lie inside the sources.
    folders = sorted({os.path.realpath(o.build), os.path.realpath(o.source)}, key=len,
                     reverse=True)
    wrapper = ["unshare", "--mount", "--", sys.executable, SCRIPT, "hidden", *folders, "--"]
    probe = run(wrapper + ["true"], check=False, timeout=STEP_SECONDS)
    if probe.returncode != 0:
        print("note: the build folder cannot be hidden here (%s); running without hiding it"
              % (probe.stderr.strip() or probe.stdout.strip()))
        return []
    return wrapper


def step_hidden(argv):
    """Runs in the mount namespace that unshare made: an empty folder over
    each folder named before "--", then the program after it."""
    split = argv.index("--")
    folders, command = argv[:split], argv[split + 1:]
    for folder in folders:
        run(["mount", "-t", "tmpfs", "velmuro-hidden", folder])
    # Gone, or empty where it lies under another of them.
    for folder in folders:
        expect(not os.path.isdir(folder) or not os.listdir(folder), "%s is not hidden" % folder)
    sys.stdout.flush()
    os.execvp(command[0], command)


def change_to_one_of(hide, velmuro2, env, bitmaps):
    """Runs `velmuro2` on a private bus (GSettings in `env`): it must end with
    0, the wallpaper then one of `bitmaps`."""
    result = run(hide + on_private_bus([velmuro2]), check=False, env=env, timeout=STEP_SECONDS)
    expect(result.returncode == 0, "Velmuro2 ended with %d:\n%s" % (result.returncode, result.stderr))
    uri = run(["gsettings", "get", "org.gnome.desktop.background", "picture-uri"],
              env=env).stdout.strip().strip("'")
    expect(uri in ["file://" + urllib.parse.quote(p) for p in bitmaps],
           "the wallpaper is %r, not one of %s; Velmuro2 said:\n%s" % (uri, bitmaps, result.stderr))
    return result


def case_run(o):
    layout = Layout(o)
    sandbox = Sandbox()
    try:
        prefix = install(o, sandbox)
        hide = hidden_folders_wrapper(o, sandbox)
        velmuro1 = os.path.join(prefix, o.bindir, "Velmuro1")
        velmuro2 = os.path.join(prefix, o.bindir, "Velmuro2")
        entry = read_desktop_entry(layout.desktop_entry(prefix))
        screen = Screen(sandbox)
        env = sandbox.env(DISPLAY=screen.display, GSETTINGS_BACKEND="keyfile",
                          XDG_CURRENT_DESKTOP="GNOME")

        # A folder of bitmaps: the GNOME wallpaper becomes one of them.
        pictures = sandbox.folder("pictures", ["one.bmp", "two.bmp"])
        bitmaps = [os.path.join(pictures, name) for name in ("one.bmp", "two.bmp")]
        sandbox.write_settings(pictures)
        change_to_one_of(hide, velmuro2, env, bitmaps)

        # An empty folder: the message box comes from the installed module.
        sandbox.write_settings(sandbox.folder("empty"))
        program = sandbox.start(hide + on_private_bus([velmuro2]), "velmuro2.log",
                                env=env)

        def running(process, name):
            return lambda: expect(process.poll() is None, "%s ended (status %s):\n%s"
                                  % (name, process.returncode, sandbox.log(name.lower() + ".log")))

        try:
            box = find_window(env, "Error", STEP_SECONDS, running(program, "Velmuro2"))
        except Failure as failure:
            raise Failure("no message box appeared (%s); Velmuro2 said:\n%s"
                          % (failure, sandbox.log("velmuro2.log")))
        xdotool(env, "windowfocus", "--sync", box, "key", "Return")
        status = program.wait(timeout=STEP_SECONDS)
        expect(status == 0, "Velmuro2 ended with %d after its box:\n%s"
               % (status, sandbox.log("velmuro2.log")))

        # Velmuro1's window names the menu entry through its X11 class.
        window = sandbox.start(hide + on_private_bus([velmuro1]), "velmuro1-x11.log",
                               env=env)
        try:
            found = find_window(env, "Desktop wallpaper", STEP_SECONDS)
        except Failure as failure:
            raise Failure("Velmuro1 showed no window (%s):\n%s"
                          % (failure, sandbox.log("velmuro1-x11.log")))
        wm_class = run(["xprop", "-id", found, "WM_CLASS"], env=env).stdout
        classes = re.findall(r'"([^"]*)"', wm_class)
        expect(len(classes) == 2 and classes[1] == entry["StartupWMClass"],
               "the window's class is %s, the menu entry expects %r"
               % (wm_class.strip(), entry["StartupWMClass"]))
        # No window manager to ask: cutting its connection ends the program.
        xdotool(env, "windowkill", found)
        window.wait(timeout=STEP_SECONDS)

        check_wayland_app_id(layout, sandbox, hide, velmuro1)
    finally:
        sandbox.close()


def check_wayland_app_id(layout, sandbox, hide, velmuro1):
    """On Wayland a desktop finds the menu entry (and so the icon) of a window
    by its app_id, which must be the entry's file name. A headless sway shows
    it. sway refuses to run as root, so there it runs as nobody."""
    sway = Sway(sandbox)
    sandbox.start(hide + sway.as_user + [velmuro1], "velmuro1-wayland.log",
                  env=dict(sway.env, XDG_CURRENT_DESKTOP="sway"))

    def app_ids():
        tree = sway.swaymsg("-t", "get_tree", check=False).stdout
        return re.findall(r'"app_id": "([^"]*)"', tree)

    wait_until(lambda: app_ids(), "Velmuro1's window under sway:\n"
               + sandbox.log("velmuro1-wayland.log"), seconds=STEP_SECONDS)
    expect(app_ids() == [layout.id],
           "the Wayland window's app_id is %s; the menu entry is %s.desktop"
           % (app_ids(), layout.id))


# ---- moved ------------------------------------------------------------------

def case_moved(o):
    """The programs find their files relative to themselves: an install moved
    whole still offers its own bitmaps as the first folder."""
    layout = Layout(o)
    sandbox = Sandbox()
    try:
        first = install(o, sandbox, prefix=os.path.join(sandbox.root, "first"))
        moved = os.path.join(sandbox.root, "elsewhere", "velmuro")
        os.makedirs(os.path.dirname(moved))
        os.rename(first, moved)
        hide = hidden_folders_wrapper(o, sandbox)
        shipped = os.path.join(moved, o.datadir, "velmuro", "bitmaps")
        bitmaps = [os.path.join(shipped, name) for name in layout.bitmaps()]
        env = sandbox.env(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
        settings = os.path.join(env["XDG_CONFIG_HOME"], "Velmuro2.ini")
        expect(not os.path.exists(settings), "the sandbox already has settings")

        change_to_one_of(hide, os.path.join(moved, o.bindir, "Velmuro2"), env, bitmaps)
        with open(settings) as f:
            text = f.read()
        expect(text == settings_text(shipped), "Velmuro2.ini holds:\n" + text)
    finally:
        sandbox.close()


# ---- units ------------------------------------------------------------------

def case_units(o):
    sandbox = Sandbox()
    try:
        # A real prefix, not a DESTDIR: the verifier checks that the program
        # the service starts exists at its full path, and that the manual
        # page it names opens. ~/.local, as a user installs for himself.
        prefix = install(o, sandbox, prefix=os.path.join(sandbox.home, ".local"))
        unit_dir = os.path.join(prefix, o.unitdir)
        units = [os.path.join(unit_dir, name) for name in ("velmuro.timer", "velmuro.service")]
        env = sandbox.env(MANPATH=os.path.join(prefix, o.mandir))
        env.pop("XDG_CONFIG_HOME")  # the user manager's own default, ~/.config

        # There the user manager finds them by name, for `systemctl --user
        # enable velmuro.timer`.
        paths = run(["systemd-analyze", "--user", "unit-paths"], env=env).stdout.split()
        expect(unit_dir in paths, "the user manager does not look in %s; it looks in:\n%s"
               % (unit_dir, "\n".join(paths)))
        result = run(["systemd-analyze", "--user", "verify"] + units, check=False, env=env)
        output = (result.stdout + result.stderr).strip()
        expect(result.returncode == 0 and not output, "systemd-analyze verify:\n" + output)

        # The install enables nothing: no unit is wanted by any target.
        wants = [p for p in listed_files(prefix) if ".wants/" in p or ".requires/" in p]
        expect(not wants, "the install enables units: %s" % wants)

        # Removed under a timer the user enabled, the service is skipped
        # (its condition fails, which is no failure) rather than failing to
        # run a program that is gone. A unit may also say how long a run may
        # wait for its message box.
        with open(units[1]) as f:
            service = f.read()
        velmuro2 = os.path.join(prefix, o.bindir, "Velmuro2")
        expect("\nConditionFileIsExecutable=%s\n" % velmuro2 in service,
               "the service does not check for " + velmuro2)
        expect(re.search(r"^TimeoutStartSec=\d+min$", service, re.M),
               "the service has no time limit for a run")
        condition = ["systemd-analyze", "--user", "condition", "ConditionFileIsExecutable=" + velmuro2]
        result = run(condition, check=False, env=env)
        expect(result.returncode == 0, "the condition fails with the program:\n"
               + result.stdout + result.stderr)
        os.remove(velmuro2)
        result = run(condition, check=False, env=env)
        expect(result.returncode == 1 and "failed" in result.stdout + result.stderr,
               "the condition holds without the program:\n" + result.stdout + result.stderr)
    finally:
        sandbox.close()


# ---- package ----------------------------------------------------------------

def package_path(o):
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    return os.path.join(o.package_dir, "velmuro_%s_%s.deb" % (o.version, arch)), arch


def case_package(o):
    deb, arch = package_path(o)
    shutil.rmtree(o.package_dir, ignore_errors=True)
    os.makedirs(o.package_dir)
    run(["cpack", "-G", "DEB", "--config", os.path.join(o.build, "CPackConfig.cmake"),
         "-B", o.package_dir])
    made = [n for n in os.listdir(o.package_dir) if n.endswith(".deb")]
    expect(made == [os.path.basename(deb)], "cpack made %s, not %s" % (made, os.path.basename(deb)))

    fields = {}
    for name in ("Package", "Version", "Architecture", "Maintainer", "Section", "Depends",
                 "Recommends", "Suggests", "Description"):
        fields[name] = run(["dpkg-deb", "--field", deb, name]).stdout.strip()
    expect(fields["Package"] == "velmuro", "Package: " + fields["Package"])
    expect(fields["Version"] == o.version, "Version: " + fields["Version"])
    expect(fields["Architecture"] == arch, "Architecture: " + fields["Architecture"])
    expect(fields["Description"].split("\n")[0] == "Changes your desktop wallpaper",
           "Description: " + fields["Description"])
    expect(re.fullmatch(r".+ <[^@ ]+@[^@ ]+>", fields["Maintainer"]),
           "Maintainer: " + fields["Maintainer"])
    # Computed from the programs and the module: the C library, GLib, and the
    # widget toolkit that only the message-box module links.
    depends = {d.strip().split()[0] for d in fields["Depends"].split(",")}
    for library in ("libc6", "libglib2.0-0", "libqt6widgets6"):
        expect(library in depends, "Depends lacks %s: %s" % (library, fields["Depends"]))
    # Velmuro1 in GNOME's palette, dark or light; the background program of
    # the Wayland compositors that draw no wallpaper themselves.
    for field, wanted in (("Recommends", "qt6-gtk-platformtheme"), ("Suggests", "swaybg")):
        named = {d.strip().split()[0] for d in fields[field].split(",") if d.strip()}
        expect(wanted in named, "%s lacks %s: %r" % (field, wanted, fields[field]))
        available = run(["apt-cache", "show", "--no-all-versions", wanted], check=False)
        expect(available.returncode == 0 and "Package: " + wanted in available.stdout,
               "%s names %s, which Debian does not have" % (field, wanted))
    # One list of desktops: the package's, the manual pages' and the README's.
    for desktop in DESKTOPS:
        expect(desktop in " ".join(fields["Description"].split()),
               "the description does not name %s:\n%s" % (desktop, fields["Description"]))

    # The same files as a plain install, under /usr, owned by root, and the
    # copyright and change log every Debian package carries.
    layout = Layout(o)
    listing = run(["dpkg-deb", "--contents", deb]).stdout.splitlines()
    files, owners = {}, set()
    for line in listing:
        parts = line.split(None, 5)
        owners.add(parts[1])
        if parts[0].startswith("-"):
            files[parts[5][len("./"):]] = parts[0]
    expected = {"usr/" + p for p in layout.files()}
    expected |= {"usr/share/doc/velmuro/copyright", "usr/share/doc/velmuro/changelog.gz"}
    packaged = set(files)
    expect(packaged == expected, "the package differs: missing %s, unexpected %s"
           % (sorted(expected - packaged), sorted(packaged - expected)))
    expect(owners == {"root/root"}, "owners in the package: %s" % owners)

    contents = os.path.join(o.package_dir, "contents")
    run(["dpkg-deb", "--extract", deb, contents])
    for relative in files:
        path = os.path.join(contents, relative)
        if is_elf(path):
            described = run(["file", "-b", path]).stdout
            expect(", stripped" in described, relative + " is not stripped: " + described)
    with open(os.path.join(contents, "usr", layout.o.unitdir, "velmuro.service")) as f:
        expect("\nExecStart=/usr/bin/Velmuro2\n" in f.read(),
               "the packaged service does not start /usr/bin/Velmuro2")

    result = run(["lintian", "--info", deb], check=False)
    print(result.stdout + result.stderr)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    expect(result.returncode in (0, 1) and not errors,
           "lintian reports errors:\n" + "\n".join(errors) + result.stderr)


# ---- dpkg -------------------------------------------------------------------

def case_dpkg(o):
    """The package installed for real: into an overlay of this very system,
    so dpkg checks the dependencies against what is installed and runs the
    triggers, while the system itself stays untouched."""
    deb, _ = package_path(o)
    expect(os.path.exists(deb), deb + " is missing: the package case makes it")
    # Inside a chroot, or without the right to mount, no private mount
    # namespace can be had at all.
    if run(["unshare", "--mount", "--", "true"], check=False).returncode != 0:
        raise Skip("no private mount namespace can be made here")
    sandbox = Sandbox()
    try:
        overlay = os.path.join(sandbox.root, "overlay")
        os.makedirs(overlay)
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "install_test.py")
        result = subprocess.run(
            ["unshare", "--mount", "--", sys.executable, script, "dpkg-inside",
             "--build", o.build, "--source", o.source, "--version", o.version,
             "--package-dir", o.package_dir, "--overlay", overlay],
            preexec_fn=die_with_parent)
        if result.returncode == SKIPPED:
            raise Skip("no overlay could be mounted here")
        expect(result.returncode == 0, "the install into the overlay failed")
    finally:
        sandbox.close()


def case_dpkg_inside(o):
    """Runs in a private mount namespace made by case_dpkg."""
    deb, _ = package_path(o)
    top = o.overlay
    work = os.path.join(top, "layers")
    os.makedirs(work)
    # The layers on a tmpfs of their own: overlayfs refuses an upper layer
    # inside the lower one.
    mounted = run(["mount", "-t", "tmpfs", "velmuro-layers", work], check=False)
    root = os.path.join(top, "root")
    os.makedirs(root)
    if mounted.returncode == 0:
        for name in ("upper", "work"):
            os.makedirs(os.path.join(work, name))
        mounted = run(["mount", "-t", "overlay", "velmuro-root", "-o",
                       "lowerdir=/,upperdir=%s/upper,workdir=%s/work" % (work, work), root],
                      check=False)
    if mounted.returncode != 0:
        raise Skip("cannot mount the overlay: " + mounted.stderr.strip())
    for name in ("proc", "dev"):
        run(["mount", "--rbind", "/" + name, os.path.join(root, name)])

    dpkg = ["dpkg", "--root=" + root]
    result = run(dpkg + ["--install", deb], check=False)
    print(result.stdout + result.stderr)
    expect(result.returncode == 0, "dpkg --install failed")
    status = run(dpkg + ["--status", "velmuro"]).stdout
    expect("Status: install ok installed" in status, status)
    owned = [p for p in run(dpkg + ["--listfiles", "velmuro"]).stdout.splitlines()
             if os.path.isfile(os.path.join(root, p.lstrip("/")))]

    # Velmuro2 from the package, in the installed system, changes the GNOME
    # wallpaper kept in a keyfile; no display is needed for that.
    home = "/velmuro-home"
    os.makedirs(os.path.join(root, home.lstrip("/"), ".config"), mode=0o700)
    pictures = home + "/pictures"
    os.makedirs(os.path.join(root, pictures.lstrip("/")))
    write_bitmap(os.path.join(root, pictures.lstrip("/"), "one.bmp"))
    with open(os.path.join(root, home.lstrip("/"), ".config", "Velmuro2.ini"), "w") as f:
        f.write(settings_text(pictures))
    env = {"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "HOME": home,
           "XDG_CONFIG_HOME": home + "/.config", "GSETTINGS_BACKEND": "keyfile",
           "XDG_CURRENT_DESKTOP": "GNOME"}
    chroot = shutil.which("chroot") or "/usr/sbin/chroot"
    result = run([chroot, root, "dbus-run-session", "--", "/usr/bin/Velmuro2"], check=False,
                 env=env, timeout=STEP_SECONDS)
    expect(result.returncode == 0, "the installed Velmuro2 ended with %d:\n%s"
           % (result.returncode, result.stderr))
    uri = run([chroot, root, "gsettings", "get", "org.gnome.desktop.background", "picture-uri"],
              env=env).stdout.strip()
    expect(uri == "'file://%s/one.bmp'" % pictures, "the wallpaper is " + uri)

    result = run(dpkg + ["--purge", "velmuro"], check=False)
    expect(result.returncode == 0, "dpkg --purge failed:\n" + result.stdout + result.stderr)
    left = [p for p in owned if os.path.lexists(os.path.join(root, p.lstrip("/")))]
    expect(owned and not left, "files left after removal: %s" % left)


CASES = {"tree": case_tree, "moved": case_moved, "run": case_run, "units": case_units,
         "package": case_package, "dpkg": case_dpkg}


def run_case(argv):
    if argv[:1] == ["hidden"]:
        return step_hidden(argv[1:])
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    steps = dict(CASES, **{"dpkg-inside": case_dpkg_inside})
    parser.add_argument("case", choices=sorted(steps))
    for option in ("build", "source", "version"):
        parser.add_argument("--" + option, required=True)
    for option in ("prefix", "bindir", "libdir", "libexecdir", "datadir", "mandir", "unitdir",
                   "app-id", "with-restore", "package-dir", "overlay"):
        parser.add_argument("--" + option)
    options = parser.parse_args(argv)
    steps[options.case](options)


if __name__ == "__main__":
    main(CASES, run_case)
