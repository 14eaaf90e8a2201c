"""Test support for the tests that run the programs as processes: a private
home, a private X server, a private session bus, and the way a driver names
its cases.

A driver keeps its cases in one place, the dict it hands to `main`; CMake
asks it for their names at configure time (`DRIVER --list`, see
cmake/PythonCases.cmake), so that no second list is kept by hand.
"""

import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

STEP_SECONDS = 20
SKIPPED = 77  # the exit status CTest counts as a skipped test (SKIP_RETURN_CODE)


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(condition, what, seconds=STEP_SECONDS):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(0.05)


def die_with_parent():
    # Servers and programs started here must not outlive a driver that is killed.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def run(args, check=True, **kwargs):
    """Runs a program to its end; its output as text. A failure names it."""
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **kwargs)
    if check and result.returncode != 0:
        raise Failure("%s ended with %d:\n%s%s" % (" ".join(args), result.returncode,
                                                   result.stdout, result.stderr))
    return result


def write_bitmap(path):
    """A complete 2x2 24-bit bitmap, so the wallpaper layer has a real picture."""
    row = b"\x20\x80\xe0" * 2 + b"\x00\x00"
    pixels = row * 2
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def on_private_bus(args):
    """`args` run inside a session bus of their own, which ends with them.
    Services the bus starts (dconf, xfconfd) inherit the environment it is
    started with: give that the private home first."""
    return ["dbus-run-session", "--"] + list(args)


def missing_tools(tools):
    return [tool for tool in tools if shutil.which(tool) is None]


class Sandbox:
    """A temporary folder with a private home (HOME, XDG_CONFIG_HOME and
    XDG_RUNTIME_DIR, mode 0700) and the processes started in it, which end
    with it. `readable_by_others` lets another user (sway's, when the tests
    run as root) pass through to the files below the root. `parent` is the
    folder to make it in (the system's temporary folder by default)."""

    def __init__(self, prefix, readable_by_others=False, parent=None):
        self.root = tempfile.mkdtemp(prefix=prefix, dir=parent)
        if readable_by_others:
            os.chmod(self.root, 0o755)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        for folder in (self.home, self.config, self.runtime):
            os.makedirs(folder, mode=0o700)
        self.processes = []

    def env(self, **extra):
        """A minimal environment for the programs: nothing of the caller's
        session (display, bus, desktop) leaks in."""
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_RUNTIME_DIR": self.runtime,
        }
        env.update(extra)
        return env

    def start(self, args, log_name, **kwargs):
        """Starts a process that runs beside the test, its output in a log."""
        log = open(os.path.join(self.root, log_name), "w")
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT,
                                   preexec_fn=die_with_parent, **kwargs)
        log.close()
        self.processes.append(process)
        return process

    def log(self, log_name):
        try:
            with open(os.path.join(self.root, log_name)) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.kill()
                process.wait()
        shutil.rmtree(self.root, ignore_errors=True)


class Screen:
    """A private Xvfb started in `sandbox`; the server picks a free display
    number itself, and is ready once it answers, within `seconds` for each
    step."""

    def __init__(self, sandbox, size="1024x768x24", seconds=STEP_SECONDS):
        read_end, write_end = os.pipe()
        try:
            self.server = sandbox.start(
                ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
                 "-screen", "0", size], "xvfb.log", pass_fds=[write_end])
        finally:
            os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], seconds)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                os.close(read_end)
                raise Failure("Xvfb did not start:\n" + sandbox.log("xvfb.log"))
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        wait_until(lambda: subprocess.run(["xdpyinfo", "-display", self.display],
                                          stdout=subprocess.DEVNULL,
                                          stderr=subprocess.DEVNULL).returncode == 0,
                   "Xvfb to answer", seconds)


def main(cases, run_case, internal=()):
    """A driver's entry point. `cases` maps each case name to its function;
    `run_case(argv)` runs the one the command line names. `DRIVER --list`
    prints the names CTest runs, one a line (not those in `internal`, which
    the driver starts itself). A Failure ends the driver with status 1, a Skip
    with SKIPPED."""
    if sys.argv[1:] == ["--list"]:
        print("\n".join(name for name in cases if name not in internal))
        return
    try:
        run_case(sys.argv[1:])
    except Skip as skip:
        print("skipped: %s" % skip)
        sys.exit(SKIPPED)
    except Failure as failure:
        sys.exit("FAIL: %s" % failure)
    print("ok")
