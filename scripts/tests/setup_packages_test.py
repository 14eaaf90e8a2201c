#!/usr/bin/env python3
"""What `scripts/setup MODE` asks apt to install on a machine that has nothing.

The script runs against stand-ins for dpkg-query (every package missing),
id (root) and apt-get (records its arguments, then fails, which ends the
script before it builds anything): a real install is what the fresh-machine
run checks, this checks the split by mode and the apt options quickly.

usage: setup_packages_test.py PATH/TO/scripts/setup
"""

import os
import stat
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "support"))
from process_support import Failure, main, run  # noqa: E402

# Only the test rig, the Windows build and the benchmarks need these.
NOT_FOR_RUNNING = {"wine", "wine64", "fonts-wine", "g++-mingw-w64-x86-64-posix", "sway", "weston",
                   "xvfb", "lintian", "pcmanfm", "pcmanfm-qt", "imagemagick", "xdotool",
                   "googletest", "libgtest-dev", "feh", "hsetroot", "gnuplot-nox", "appstream"}
# mode: packages it must ask for, packages it must not
EXPECTED = {
    "run": ({"cmake", "ninja-build", "qt6-base-dev", "qt6-wayland", "libglib2.0-dev",
             "libgdk-pixbuf-2.0-dev", "libxcb-randr0-dev"}, NOT_FOR_RUNNING),
    "test": ({"qt6-base-dev", "googletest", "xvfb", "sway", "weston", "lintian", "wine64",
              "g++-mingw-w64-x86-64-posix", "clang-14", "libclang-rt-14-dev"},
             {"feh", "hsetroot", "gnuplot-nox"}),
    "fuzz": ({"cmake", "clang-14", "libclang-rt-14-dev"}, NOT_FOR_RUNNING),
    "windows-build": ({"cmake", "g++-mingw-w64-x86-64-posix", "googletest"},
                      {"sway", "weston", "xvfb", "lintian", "feh"}),
    "windows-test": ({"g++-mingw-w64-x86-64-posix", "wine64", "fonts-wine", "xvfb", "xdotool"},
                     {"sway", "weston", "lintian", "feh"}),
    "package": ({"cmake", "qt6-base-dev", "dpkg-dev", "file"}, NOT_FOR_RUNNING),
    "bench": ({"feh", "hsetroot", "gnuplot-nox", "xvfb"}, {"wine64", "g++-mingw-w64-x86-64-posix"}),
}

STUBS = {
    "dpkg-query": "#!/bin/sh\nexit 1\n",
    "id": "#!/bin/sh\necho 0\n",
    "sudo": "#!/bin/sh\necho 'sudo called' >&2\nexit 1\n",
    "apt-get": '#!/bin/sh\nprintf "%s\\n" "$*" >> "$APT_LOG"\ncase "$*" in *install*) exit 1;; esac\n',
}


def check_modes(argv):
    if len(argv) != 1:
        sys.exit(__doc__)
    setup = os.path.abspath(argv[0])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        stubs = os.path.join(work, "bin")
        os.mkdir(stubs)
        for name, text in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, stat.S_IRWXU)
        for mode, (wanted, unwanted) in EXPECTED.items():
            log = os.path.join(work, mode + ".log")
            env = {"PATH": stubs + ":/usr/bin:/bin", "APT_LOG": log, "HOME": work}
            result = run([setup, mode], check=False, env=env, timeout=60)
            calls = open(log).read().splitlines() if os.path.exists(log) else []
            installs = [c for c in calls if " install " in " " + c + " "]
            if result.returncode == 0 or len(installs) != 1:
                failures.append("%s: expected one failing apt-get install, got status %d and %r; %s"
                                % (mode, result.returncode, calls, result.stderr[-500:]))
                continue
            for call in calls:
                if "-o DPkg::Lock::Timeout=900" not in call:
                    failures.append("%s: apt-get %s does not wait for the lock" % (mode, call))
            asked = set(installs[0].split()) - {"install", "-y", "-q", "--no-install-recommends",
                                                "-o", "DPkg::Lock::Timeout=900"}
            if wanted - asked:
                failures.append("%s: does not install %s" % (mode, sorted(wanted - asked)))
            if unwanted & asked:
                failures.append("%s: installs %s" % (mode, sorted(unwanted & asked)))
            print("ok: %s asks for %d packages" % (mode, len(asked)))
        result = run([setup, "bogus"], check=False, timeout=60,
                     env={"PATH": stubs + ":/usr/bin:/bin", "APT_LOG": os.devnull})
        if result.returncode != 2 or "usage" not in result.stderr:
            failures.append("bogus mode: status %d, %r" % (result.returncode, result.stderr))
    if failures:
        raise Failure("\n  " + "\n  ".join(failures))


if __name__ == "__main__":
    main(None, check_modes)
