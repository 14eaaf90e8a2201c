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
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from process_support import Sandbox, expect, main, run  # noqa: E402

ESC = "\x1b"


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
        ("a folder", ["/usr/share/velmuro/bitmaps"], 2, None,
         refused("unrecognised argument '/usr/share/velmuro/bitmaps'")),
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


def check_command_line(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    program, version = os.path.abspath(argv[0]), argv[1]
    name = os.path.basename(program)
    with Sandbox("velmuro-arguments-") as sandbox:
        sandbox.write_settings(sandbox.folder("pictures", ["one.bmp"]))
        env = sandbox.env(GSETTINGS_BACKEND="keyfile", XDG_CURRENT_DESKTOP="GNOME")
        before = snapshot(sandbox.root)
        for row_name, arguments, status, check_out, check_err in rows(name, version):
            result = run([program] + arguments, check=False, env=env, timeout=20)
            out, err = result.stdout, result.stderr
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
            after = snapshot(sandbox.root)
            expect(after == before, where + "changed files: %s" % sorted(
                set(after.items()) ^ set(before.items()), key=str)[:4])
            print("ok: " + row_name)


if __name__ == "__main__":
    main(None, check_command_line)
