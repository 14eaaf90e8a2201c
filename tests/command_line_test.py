#!/usr/bin/env python3
"""The command line of a Linux program, run as a process without a display.

--help, -h, --version and -V answer on standard output with status 0; any
other argument is a usage error on standard error with status 2. Either way
the program changes nothing: the sandbox's settings file is byte for byte
and inode for inode the same, and no other file appears (no GSettings
keyfile, no recorded wallpaper), although its folder holds a bitmap that a
run would set.

usage: command_line_test.py PATH/TO/PROGRAM VERSION
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

ESC = "\x1b"


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def write_bitmap(path):
    row = b"\x20\x80\xe0" * 2 + b"\x00\x00"
    header = struct.pack("<2sIHHI", b"BM", 54 + 2 * len(row), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 2 * len(row), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + row * 2)


def snapshot(root):
    """Every file and folder under root with what identifies its content."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            content = open(path, "rb").read() if os.path.isfile(path) else b""
            seen[os.path.relpath(path, root)] = (info.st_ino, info.st_mtime_ns, content)
    return seen


def rows(name, version):
    usage = "Usage: %s [--help | --version]\n" % name
    help_text = lambda out: out.startswith(usage) and ("%s(1)" % name) in out
    version_text = lambda out: out == "%s %s\n" % (name, version)
    refused = lambda shown: (lambda err: err.startswith("%s: %s\n" % (name, shown)) and usage in err)
    common = [
        # name, arguments, status, check of stdout, check of stderr
        ("help", ["--help"], 0, help_text, None),
        ("short help", ["-h"], 0, help_text, None),
        ("version", ["--version"], 0, version_text, None),
        ("short version", ["-V"], 0, version_text, None),
        ("help, then an unknown argument", ["--help", "--bogus"], 0, help_text, None),
        ("unknown option", ["--bogus"], 2, None, refused("unrecognised argument '--bogus'")),
        ("a folder", ["/usr/share/backgrounds"], 2, None,
         refused("unrecognised argument '/usr/share/backgrounds'")),
        ("empty argument", [""], 2, None, refused("unrecognised argument ''")),
        ("help with a value", ["--help=x"], 2, None, refused("unrecognised argument '--help=x'")),
        ("terminal escape", [ESC + "]0;owned\a" + ESC + "[2J"], 2, None,
         refused("unrecognised argument '\\x1b]0;owned\\x07\\x1b[2J'")),
        ("huge argument", ["x" * 100000], 2, None,
         refused("unrecognised argument '%s...'" % ("x" * 64))),
    ]
    if name == "Velmuro1":
        common += [
            ("help after a toolkit option", ["-platform", "offscreen", "--help"], 0, help_text, None),
            ("toolkit option without its value", ["-platform"], 2, None,
             refused("option '-platform' needs a value")),
            # Left over once the toolkit read its own: -name belongs to X11 alone.
            ("toolkit option another platform takes", ["-platform", "offscreen", "-name", "x"], 2,
             None, refused("unrecognised argument '-name'")),
        ]
    else:
        common += [
            ("toolkit option", ["-platform", "offscreen"], 2, None,
             refused("unrecognised argument '-platform'")),
        ]
    return common


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    program, version = os.path.abspath(sys.argv[1]), sys.argv[2]
    name = os.path.basename(program)
    root = tempfile.mkdtemp(prefix="velmuro-arguments-")
    try:
        home = os.path.join(root, "home")
        config = os.path.join(home, ".config")
        runtime = os.path.join(root, "runtime")
        pictures = os.path.join(root, "pictures")
        for folder in (config, runtime, pictures):
            os.makedirs(folder, mode=0o700)
        write_bitmap(os.path.join(pictures, "one.bmp"))
        with open(os.path.join(config, "Velmuro2.ini"), "w") as f:
            f.write("[Bitmap folder]\nFolder=%s\n" % pictures)
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": home,
            "XDG_CONFIG_HOME": config,
            "XDG_RUNTIME_DIR": runtime,
            "GSETTINGS_BACKEND": "keyfile",
            "XDG_CURRENT_DESKTOP": "GNOME",
        }
        before = snapshot(root)
        for row_name, arguments, status, check_out, check_err in rows(name, version):
            result = subprocess.run([program] + arguments, env=env, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=20)
            out = result.stdout.decode("utf-8", "replace")
            err = result.stderr.decode("utf-8", "replace")
            where = "%s %s: " % (name, row_name)
            expect(result.returncode == status,
                   where + "exit status %d, expected %d; stderr: %r" % (result.returncode, status, err))
            if status == 0:
                expect(check_out(out), where + "unexpected output: %r" % out)
                expect(err == "", where + "wrote to stderr: %r" % err)
            else:
                expect(out == "", where + "wrote to stdout: %r" % out)
                expect(check_err(err), where + "unexpected message: %r" % err[:300])
                expect(ESC not in err and "\a" not in err, where + "control characters reach the terminal")
                expect(len(err) < 300, where + "message of %d characters" % len(err))
            after = snapshot(root)
            expect(after == before, where + "changed files: %s" % sorted(
                set(after.items()) ^ set(before.items()), key=str)[:4])
            print("ok: " + row_name)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        sys.exit("FAIL: %s" % failure)
