#!/usr/bin/env python3
"""Runs Velmuro's benchmarks and writes the report with its plot.

Every figure is a ratio against a reference measured in the same run: the
variants alternate round after round, and each ratio is the median of the
per-round ratios. Absolute times are printed as well, for the record only.

The build's `bench` target calls this with the paths of the programs; the
`bench-smoke` test calls it with --smoke (tiny sizes, a few rounds, report in
the build folder) so that it keeps working.
"""

import argparse
import datetime
import os
import pickle
import platform
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from process_support import Failure, Sandbox, Screen, run, start_bus  # noqa: E402


def log(message):
    print(message, flush=True)


def median(values):
    return statistics.median(values) if values else float("nan")


def quartiles(values):
    if len(values) < 4:
        return min(values), max(values)
    q = statistics.quantiles(values, n=4)
    return q[0], q[2]


def paired_ratio(samples, reference):
    """Median over rounds of sample/reference, both taken in the same round."""
    rounds = sorted(set(samples) & set(reference))
    return median([samples[r] / reference[r] for r in rounds if reference[r] > 0])


# ---------------------------------------------------------------- data ----

def make_data(tools, work, sizes, bitmap_count):
    """The folders: ten real bitmaps, and one photo-like folder per size.
    The 100,000-entry folder's bitmaps are symbolic links to the real ones,
    so that whole runs there load real pictures; the others hold empty
    files."""
    os.makedirs(work, exist_ok=True)
    bitmaps = os.path.join(work, "ten-bitmaps")
    if not os.path.exists(bitmaps + ".done"):
        shutil.rmtree(bitmaps, ignore_errors=True)
        log(f"making {bitmap_count} bitmaps of 1920x1080 in {bitmaps}")
        run([tools["scan"], "make-bitmaps", bitmaps, str(bitmap_count)])
        open(bitmaps + ".done", "w").close()
    sources = sorted(os.path.join(bitmaps, n) for n in os.listdir(bitmaps))
    folders = {}
    for size in sizes:
        folder = os.path.join(work, f"scan-{size}")
        linked = size == 100000 or size == max(s for s in sizes if s <= 100000)
        marker = folder + (".linked" if linked else "") + ".done"
        if not os.path.exists(marker):
            shutil.rmtree(folder, ignore_errors=True)
            log(f"making {folder} ({size} entries{', bitmaps linked' if linked else ''})")
            began = time.monotonic()
            run([tools["scan"], "make-folder", folder, str(size)] + (sources if linked else []))
            log(f"  took {time.monotonic() - began:.1f} s")
            open(marker, "w").close()
        folders[size] = folder
    return bitmaps, sources, folders


# ---------------------------------------------------------------- scan ----

def parse_samples(text):
    """{variant: {round: ns}}, rounds numbered in the order they came."""
    samples, entries = {}, None
    for line in text.splitlines():
        fields = line.split("\t")
        if fields[0] != "sample":
            continue
        variant = fields[1]
        if variant == "python":
            ns = int(fields[3])
        else:
            entries = int(fields[2])
            ns = int(fields[4])
        per = samples.setdefault(variant, {})
        per[len(per)] = ns
    return samples, entries


def scan_benchmark(tools, folders, rounds_for, blocks, runner_env):
    """In-process scans of each folder: Velmuro, the raw limit and a plain
    readdir list alternate inside one process; Python's os.scandir and the
    find program run in blocks between them, against the raw figure."""
    results = {}
    for size, folder in sorted(folders.items()):
        rounds = rounds_for(size)
        log(f"scan: {size} entries, {blocks} blocks of {rounds} rounds")
        merged = {}
        entries = size + 2
        plan = os.path.join(os.path.dirname(folder), f"find-{size}.plan")
        with open(plan, "w") as f:
            f.write(f"case\tfind\nrun\tfind\t{folder}\t-maxdepth\t1\t-iname\t*.bmp\n")
        for block in range(blocks):
            out = run([tools["scan"], "scan", folder, str(rounds)]).stdout
            samples, entries = parse_samples(out)
            out = run([sys.executable, os.path.join(HERE, "scandir_bench.py"), folder, str(rounds)]).stdout
            samples.update(parse_samples(out)[0])
            out = run([tools["process"], "run", plan, str(rounds), "1"], env=runner_env).stdout
            runs = parse_runs(out)
            samples["find"] = {r: v["ns"] for r, v in runs["find"].items()}
            for variant, per in samples.items():
                target = merged.setdefault(variant, {})
                for r, ns in per.items():
                    target[block * rounds + r] = ns
        results[size] = {"entries": entries, "samples": merged}
    return results


def hold_benchmark(tools, folder, repeats):
    """One scan in a fresh process, as Velmuro2 makes it: its time and the
    peak resident memory of the process holding the result. The variants
    alternate, process after process."""
    peaks, times = {}, {}
    for r in range(repeats):
        for variant in ("velmuro", "raw", "naive"):
            out = run([tools["scan"], "hold", variant, folder]).stdout.split("\t")
            peaks.setdefault(variant, []).append(int(out[3]))
            times.setdefault(variant, {})[r] = int(out[4])
    return {"peak": {v: median(p) for v, p in peaks.items()}, "times": times}


# ----------------------------------------------------------- processes ----

def parse_runs(text):
    """{case: {round: {"ns", "kib", "status"}}}"""
    runs = {}
    for line in text.splitlines():
        fields = line.split("\t")
        if fields[0] != "run":
            continue
        runs.setdefault(fields[1], {})[int(fields[2])] = {
            "ns": int(fields[3]), "kib": int(fields[4]), "status": int(fields[5])}
    return runs


class Case:
    def __init__(self, name, argv, env=None, pipe=None, paint=False):
        self.name, self.argv, self.env, self.pipe, self.paint = name, argv, env or {}, pipe, paint

    def plan(self):
        lines = [f"case\t{self.name}"]
        lines += [f"env\t{k}={v}" for k, v in self.env.items()]
        lines.append("run\t" + "\t".join(self.argv))
        if self.pipe:
            lines.append("pipe\t" + "\t".join(self.pipe))
        if self.paint:
            lines.append("paint")
        return "\n".join(lines) + "\n"


def run_cases(tools, work, name, cases, rounds, warmup, runner_env):
    plan = os.path.join(work, f"{name}.plan")
    with open(plan, "w") as f:
        f.write("".join(c.plan() for c in cases))
    log(f"{name}: {len(cases)} cases, {rounds} rounds")
    with open(os.path.join(work, f"{name}.log"), "w") as errors:
        out = run([tools["process"], "run", plan, str(rounds), str(warmup)],
                  env=runner_env, stderr=errors).stdout
    runs = parse_runs(out)
    for case, per in runs.items():
        failed = sorted({v["status"] for v in per.values() if v["status"] != 0})
        if failed:
            raise Failure(f"{name}: case {case} failed with status {failed}; "
                             f"see {os.path.join(work, name + '.log')}")
    return runs


def sandbox(work, name, folder=None):
    """A private HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR (and the other
    XDG folders of a home) under work/homes, kept after the run for a look;
    with `folder`, a Velmuro2.ini naming it."""
    home = Sandbox(name + "-", parent=os.path.join(work, "homes"))
    if folder is not None:
        home.write_settings(folder)
    return {k: v for k, v in home.env().items() if k == "HOME" or k.startswith("XDG_")}


class Xvfb:
    """A bare X11 screen of 1920x1080 at 24 bits, with one idle client
    connected throughout, as a desktop session has."""

    def __init__(self, tools, work):
        self.sandbox = Sandbox("x-server-", parent=os.path.join(work, "homes"))
        self.display = Screen(self.sandbox, size="1920x1080x24").display
        self.sandbox.start([tools["process"], "idle-client"], "idle-client.log",
                           env={**os.environ, "DISPLAY": self.display})

    def close(self):
        self.sandbox.close()


def root_pixmap(display):
    out = run(["xprop", "-display", display, "-root", "_XROOTPMAP_ID"], check=False).stdout
    return out.strip()


NO_DESKTOP = {"XDG_CURRENT_DESKTOP": "", "XDG_SESSION_DESKTOP": "", "DESKTOP_SESSION": "",
              "WAYLAND_DISPLAY": "", "SWAYSOCK": "", "XDG_SESSION_TYPE": "x11"}


def x11_benchmark(tools, work, bitmaps, sources, big, rounds, warmup, runner_env, have):
    x = Xvfb(tools, work)
    try:
        cases, refs = [], []
        ten_env = {**NO_DESKTOP, "DISPLAY": x.display, **sandbox(work, "x11-ten", bitmaps)}
        big_env = {**NO_DESKTOP, "DISPLAY": x.display, **sandbox(work, "x11-big", big)}
        # Velmuro2 must really change the root before its time means anything.
        before = root_pixmap(x.display)
        run([tools["velmuro2"]], env={**runner_env, **ten_env})
        after = root_pixmap(x.display)
        if "pixmap id" not in after or after == before:
            raise Failure(f"Velmuro2 did not set the root pixmap (xprop says: {after})")
        cases.append(Case("velmuro2-ten", [tools["velmuro2"]], ten_env))
        cases.append(Case("velmuro2-big", [tools["velmuro2"]], big_env))
        x_env = {**NO_DESKTOP, "DISPLAY": x.display, **sandbox(work, "x11-peers")}
        if have("feh"):
            for name, folder in (("feh-ten", bitmaps), ("feh-big", big)):
                cases.append(Case(name, ["find", folder, "-maxdepth", "1", "-iname", "*.bmp"], x_env,
                                  pipe=["feh", "--no-fehbg", "--bg-fill", "--randomize", "-f", "-"]))
        if have("hsetroot"):
            cases.append(Case("hsetroot", ["hsetroot", "-fill", sources[0]], x_env))
        cases.append(Case("bare-start", [tools["bare"]], x_env))
        return run_cases(tools, work, "x11", cases, rounds, warmup, runner_env)
    finally:
        x.close()


def gnome_benchmark(tools, work, bitmaps, sources, million, rounds, warmup, runner_env):
    gnome = {"XDG_CURRENT_DESKTOP": "GNOME", "GSETTINGS_BACKEND": "keyfile", "DISPLAY": "",
             "WAYLAND_DISPLAY": ""}
    ten_env = {**gnome, **sandbox(work, "gnome-ten", bitmaps)}
    run([tools["velmuro2"]], env={**runner_env, **ten_env})
    keyfile = os.path.join(ten_env["XDG_CONFIG_HOME"], "glib-2.0", "settings", "keyfile")
    if not os.path.exists(keyfile) or "picture-uri" not in open(keyfile).read():
        raise Failure("Velmuro2 did not write the GNOME wallpaper keys")
    uri = "file://" + sources[0]
    peers_env = {**gnome, **sandbox(work, "gnome-peers")}
    cases = [Case("velmuro2-gnome", [tools["velmuro2"]], ten_env),
             Case("gio-set-key", [tools["gio"], uri], peers_env),
             Case("gsettings-set", ["gsettings", "set", "org.gnome.desktop.background", "picture-uri",
                                    uri], peers_env),
             Case("bare-start", [tools["bare"]], peers_env)]
    runs = run_cases(tools, work, "gnome", cases, rounds, warmup, runner_env)
    # The whole run on the largest folder: its time, and the memory of a
    # process holding the whole list.
    million_env = {**gnome, **sandbox(work, "gnome-million", million)}
    cases = [Case("velmuro2-million", [tools["velmuro2"]], million_env),
             Case("bare-start", [tools["bare"]], peers_env)]
    runs.update({k: v for k, v in run_cases(tools, work, "gnome-million", cases,
                                             max(3, rounds // 4), 1, runner_env).items()
                 if k == "velmuro2-million"})
    return runs


def paint_benchmark(tools, work, rounds, warmup, runner_env):
    x = Xvfb(tools, work)
    try:
        address = start_bus(x.sandbox, os.path.join(x.sandbox.runtime, "bus"))
        env = {**NO_DESKTOP, "DISPLAY": x.display, "QT_QPA_PLATFORM": "xcb",
               "DBUS_SESSION_BUS_ADDRESS": address, **sandbox(work, "paint")}
        cases = [Case("velmuro1", [tools["velmuro1"]], env, paint=True),
                 Case("qt-empty-window", [tools["qt"]], env, paint=True)]
        # The runner watches the same screen for the first drawing.
        return run_cases(tools, work, "paint", cases, rounds, warmup,
                         {**runner_env, "DISPLAY": x.display})
    finally:
        x.close()


# -------------------------------------------------------------- report ----

def machine_description(work):
    cpu = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    debian = open("/etc/debian_version").read().strip() if os.path.exists("/etc/debian_version") else "?"
    fs = run(["findmnt", "-n", "-o", "FSTYPE", "-T", work], check=False).stdout.strip() or "?"
    memory = "?"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                memory = f"{int(line.split()[1]) // 1024} MiB"
    return (f"{cpu}, {os.cpu_count()} cores, {memory} RAM; Debian {debian}, Linux "
            f"{platform.release()}; data folders on {fs}")


def fmt_ms(ns):
    return f"{ns / 1e6:.1f}"


def cell(text):
    """Table cells keep a literal "|" only escaped, even inside code."""
    return text.replace("|", "\\|")


def goal_line(label, ratio, goal, reference_name):
    met = "met" if ratio <= goal else "**missed**"
    return f"| {cell(label)} | {ratio:.2f} x {cell(reference_name)} | <= {goal} x | {met} |"


def write_plot(results, out_png, data_path, have_gnuplot):
    with open(data_path, "w") as f:
        f.write("# entries velmuro raw find python naive (ns per entry, medians)\n")
        for size, r in sorted(results.items()):
            s, n = r["samples"], r["entries"]
            f.write(f"{size} " + " ".join(f"{median(list(s[v].values())) / n:.1f}"
                                           for v in ("velmuro", "raw", "find", "python", "naive")) + "\n")
    if not have_gnuplot:
        return False
    script = f"""
set terminal pngcairo size 900,620 font ",11"
set output "{out_png}"
set title "Scanning a folder for *.bmp: time per directory entry (median, warm cache)"
set xlabel "entries in the folder"
set ylabel "nanoseconds per entry"
set logscale xy
set format x "10^{{%L}}"
set xrange [*:*] noextend
set key below
set grid
plot "{data_path}" using 1:2 with linespoints lw 3 pt 7 lc rgb "#6a1b9a" title "Velmuro (FillBitmapList, full list)", \\
     "" using 1:3 with linespoints lw 2 pt 5 dt 2 lc rgb "#000000" title "raw getdents64 count (the limit)", \\
     "" using 1:6 with linespoints lw 2 pt 4 lc rgb "#1f77b4" title "readdir + one string per path", \\
     "" using 1:5 with linespoints lw 2 pt 9 lc rgb "#e07b00" title "Python os.scandir list", \\
     "" using 1:4 with linespoints lw 2 pt 13 lc rgb "#c62828" title "find -maxdepth 1 -iname (whole process)"
"""
    run(["gnuplot"], input=script, stdout=subprocess.DEVNULL)
    return True


def report(args, started, machine, scan, hold, x11, gnome, paint, plot_name, notes, skipped):
    lines = []
    add = lines.append
    add("# Benchmarks")
    add("")
    add("Generated by `cmake --build --preset bench` (or `scripts/setup bench`); "
        "do not edit by hand: the closing notes come from `bench/NOTES.md`.")
    add("")
    add(f"- Date: {started:%Y-%m-%d %H:%M} UTC")
    add(f"- Machine: {machine}")
    add(f"- Load average when the run began: {args.load_start}; when it ended: {args.load_end}")
    add("- Method: the variants of each table alternate round after round in one run, the "
        "order turning each round; a ratio is the median of the per-round ratios, a time the "
        "median of its runs. Absolute times are for the record: this machine is shared, "
        "only the ratios are compared with the goals.")
    add("")
    if scan:
        add("## Folder scan")
        add("")
        add("Folders of empty files named like a camera's (`IMG_0000042.bmp`, `Photo 0000042.BMP`, "
            "...): about 70% match `*.bmp` in mixed case, 2% are hidden, a few are subfolders named "
            "`*.bmp`, the rest have other extensions (`.jpg`, `.bmpx`, `.bmp.bak`, ...). "
            "Warm cache. Velmuro, the raw loop and the readdir list run alternating in one process "
            "(`velmuro-scan-bench scan DIR ROUNDS`); Python (`os.scandir`, the list of `entry.path`) "
            "and `find DIR -maxdepth 1 -iname '*.bmp'` (a whole process) run in blocks between them.")
        add("")
        add("| Entries | Velmuro ns/entry | Raw getdents64 ns/entry | Velmuro / raw | "
            "readdir+strings / raw | Python / raw | find / raw | rounds |")
        add("|---:|---:|---:|---:|---:|---:|---:|---:|")
        for size, r in sorted(scan.items()):
            s, n = r["samples"], r["entries"]
            per = {v: median(list(s[v].values())) / n for v in s}
            add(f"| {size:,} | {per['velmuro']:.0f} | {per['raw']:.0f} | "
                f"**{paired_ratio(s['velmuro'], s['raw']):.2f}** | "
                f"{paired_ratio(s['naive'], s['raw']):.2f} | {paired_ratio(s['python'], s['raw']):.2f} | "
                f"{paired_ratio(s['find'], s['raw']):.2f} | {len(s['velmuro'])} |")
        add("")
        if plot_name:
            add(f"![Scan time per entry against folder size]({plot_name})")
            add("")
    if hold:
        peak, times = hold["peak"], hold["times"]
        entries = scan[args.hold_size]["entries"] if scan and args.hold_size in scan else args.hold_size
        add(f"The first scan in a fresh process, as `Velmuro2` makes it, of the {args.hold_size:,}-entry "
            "folder: nothing is warm but the directory (`velmuro-scan-bench hold VARIANT DIR`, one "
            f"process per scan, the variants alternating, medians of {args.hold_repeats}). The peak "
            "resident memory (VmHWM) is that of the process holding the result:")
        add("")
        add("| Process | ns/entry | / raw | Peak resident memory |")
        add("|---|---:|---:|---:|")
        for variant, label in (("raw", "counts only (raw getdents64)"), ("velmuro", "holds Velmuro's list"),
                               ("naive", "holds a readdir list of one string per path")):
            ns = median(list(times[variant].values())) / entries
            bold = "**" if variant == "velmuro" else ""
            add(f"| {label} | {ns:.0f} | {bold}{paired_ratio(times[variant], times['raw']):.2f}{bold} | "
                f"{bold}{peak[variant] / 1024:.1f} MiB{bold} |")
        if gnome and "velmuro2-million" in gnome:
            kib = median([v["kib"] for v in gnome["velmuro2-million"].values()])
            add(f"| a whole `Velmuro2` run on that folder (GNOME backend) | | | {kib / 1024:.1f} MiB |")
        add("")

    def process_table(runs, rows, title, intro):
        add(f"## {title}")
        add("")
        add(intro)
        add("")
        add("| Program | Median ms | Quartiles ms | Peak MiB |")
        add("|---|---:|---:|---:|")
        for case, label in rows:
            if case not in runs:
                continue
            ns = [v["ns"] for v in runs[case].values()]
            q1, q3 = quartiles(ns)
            kib = median([v["kib"] for v in runs[case].values()])
            add(f"| {cell(label)} | {fmt_ms(median(ns))} | {fmt_ms(q1)} to {fmt_ms(q3)} | {kib / 1024:.1f} |")
        add("")

    goals = []

    def ratio(runs, case, reference):
        return paired_ratio({r: v["ns"] for r, v in runs[case].items()},
                            {r: v["ns"] for r, v in runs[reference].items()})

    if scan:
        big = max(scan)
        goals.append(goal_line(f"Scan, {big:,} entries, repeated in one process, against the raw count",
                               paired_ratio(scan[big]["samples"]["velmuro"], scan[big]["samples"]["raw"]),
                               1.25, "raw"))
    if hold:
        goals.append(goal_line(f"Scan, {args.hold_size:,} entries, first in a fresh process, against the "
                               "raw count", paired_ratio(hold["times"]["velmuro"], hold["times"]["raw"]),
                               1.25, "raw"))
        mib = hold["peak"]["velmuro"] / 1024
        goals.append(f"| Peak memory holding the {args.hold_size:,}-entry list | {mib:.1f} MiB | < 24 MiB | "
                     f"{'met' if mib < 24 else '**missed**'} |")
    if x11:
        process_table(x11, [
            ("velmuro2-ten", "`Velmuro2`, ten-bitmap folder"),
            ("velmuro2-big", f"`Velmuro2`, {args.big:,}-entry folder"),
            ("feh-ten", "`find TEN -maxdepth 1 -iname '*.bmp' | feh --no-fehbg --bg-fill --randomize -f -`"),
            ("feh-big", f"the same pipeline on the {args.big:,}-entry folder"),
            ("hsetroot", "`hsetroot -fill` one bitmap of the ten"),
            ("bare-start", "a static C program that exits"),
        ], "Whole run on a bare X11 root",
            "Xvfb at 1920x1080x24 with one idle client connected, no window manager; ten different "
            f"1920x1080 24-bit bitmaps, and the {args.big:,}-entry folder whose bitmaps are symbolic "
            "links to them. Every run starts a process and waits for it (and the whole pipeline) to exit.")
        if "feh-big" in x11:
            goals.append(goal_line(f"`Velmuro2` on {args.big:,} entries against `find | feh`",
                                   ratio(x11, "velmuro2-big", "feh-big"), 0.4, "find | feh"))
        if "hsetroot" in x11:
            goals.append(goal_line("`Velmuro2` on ten bitmaps against `hsetroot -fill` one file",
                                   ratio(x11, "velmuro2-ten", "hsetroot"), 0.35, "hsetroot"))
    if gnome:
        process_table(gnome, [
            ("velmuro2-gnome", "`Velmuro2`, ten-bitmap folder"),
            ("gio-set-key", "a minimal C program writing picture-uri and picture-uri-dark through GIO"),
            ("gsettings-set", "`gsettings set org.gnome.desktop.background picture-uri URI`"),
            ("bare-start", "a static C program that exits"),
            ("velmuro2-million", f"`Velmuro2`, {args.hold_size:,}-entry folder (own rounds)"),
        ], "Whole run on the GNOME backend",
            "`XDG_CURRENT_DESKTOP=GNOME`, `GSETTINGS_BACKEND=keyfile`, a private `XDG_CONFIG_HOME`.")
        goals.append(goal_line("`Velmuro2` (GNOME) against a minimal GIO writer",
                               ratio(gnome, "velmuro2-gnome", "gio-set-key"), 1.15, "GIO writer"))
        peak = {case: median([v["kib"] for v in gnome[case].values()]) / 1024
                for case in ("velmuro2-gnome", "gio-set-key")}
        extra = peak["velmuro2-gnome"] - peak["gio-set-key"]
        goals.append(f"| Peak memory of `Velmuro2` (GNOME) over the minimal GIO writer | {extra:+.1f} MiB | "
                     f"<= 1 MiB | {'met' if extra <= 1 else '**missed**'} |")
        goals.append(f"| `Velmuro2` (GNOME) against `gsettings set` | "
                     f"{ratio(gnome, 'velmuro2-gnome', 'gsettings-set'):.2f} x gsettings | (no goal) | |")
    if paint:
        process_table(paint, [
            ("velmuro1", "`Velmuro1`, start to first paint"),
            ("qt-empty-window", "a minimal Qt Widgets program showing an empty window"),
        ], "Velmuro1: start to first paint",
            "Xvfb as above with a private session bus; the time runs from the spawn to the first "
            "drawing into a window the program created (X DAMAGE), after which the program is ended.")
        goals.append(f"| `Velmuro1` start to first paint against an empty Qt window | "
                     f"{ratio(paint, 'velmuro1', 'qt-empty-window'):.2f} x empty window | (no goal) | |")
    if goals:
        add("## Goals")
        add("")
        add("| Measure | Result | Goal | |")
        add("|---|---:|---:|---|")
        lines.extend(goals)
        add("")
    if skipped:
        add("Not measured in this run: " + "; ".join(skipped) + ".")
        add("")
    add("## How to run")
    add("")
    add("```")
    add("scripts/setup bench")
    add("# or, with the packages installed:")
    add("cmake --preset bench")
    add("cmake --build --preset bench")
    add("```")
    add("")
    add("The data folders are made under `build-bench/bench/data` (the 1,000,000-entry folder takes "
        "a minute and about 250 MB of inodes) and removed at the end unless `VELMURO_BENCH_KEEP_DATA=1`.")
    add("")
    if notes:
        add(notes.rstrip())
        add("")
    return "\n".join(lines)


# ---------------------------------------------------------------- main ----

def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for tool in ("velmuro1", "velmuro2", "scan", "process", "bare", "gio", "qt"):
        parser.add_argument(f"--{tool}", required=True)
    parser.add_argument("--work", required=True, help="folder for data and logs")
    parser.add_argument("--out", required=True, help="the report to write")
    parser.add_argument("--plot", help="the PNG to draw, beside the report")
    parser.add_argument("--notes", help="closing notes to append")
    parser.add_argument("--smoke", action="store_true", help="tiny sizes, a few rounds")
    parser.add_argument("--only", default="scan,x11,gnome,paint")
    parser.add_argument("--keep-data", action="store_true")
    parser.add_argument("--render-only", action="store_true",
                        help="rewrite the report from the last run's figures, measuring nothing")
    args = parser.parse_args()
    args.keep_data = args.keep_data or os.environ.get("VELMURO_BENCH_KEEP_DATA") == "1"
    args.load_start = " ".join(f"{v:.2f}" for v in os.getloadavg())
    started = datetime.datetime.now(datetime.timezone.utc)
    only = set(args.only.split(","))
    tools = {k: os.path.abspath(getattr(args, k)) for k in
             ("velmuro1", "velmuro2", "scan", "process", "bare", "gio", "qt")}
    os.makedirs(args.work, exist_ok=True)
    work = os.path.abspath(args.work)

    if args.smoke:
        sizes, bitmap_count, blocks, rounds, warmup = [300, 3000], 2, 1, 3, 1
        rounds_for = lambda size: 3
    else:
        sizes, bitmap_count, blocks, rounds, warmup = [1000, 100000, 1000000], 10, 3, 41, 2
        rounds_for = lambda size: {1000: 101, 100000: 11}.get(size, 5)
    args.big = 100000 if 100000 in sizes else sizes[-1]
    args.hold_size = sizes[-1]
    args.hold_repeats = 3 if args.smoke else 15

    def have(program):
        return shutil.which(program) is not None

    skipped = []
    # The homes of the last run go; this run's stay for a look afterwards.
    shutil.rmtree(os.path.join(work, "homes"), ignore_errors=True)
    runner_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                  **sandbox(work, "runner")}
    saved = os.path.join(work, "results.pickle")
    if args.render_only:
        with open(saved, "rb") as f:
            figures = pickle.load(f)
        return render(args, work, have, figures)
    bitmaps, sources, folders = make_data(tools, os.path.join(work, "data"), sizes, bitmap_count)
    scan = hold = x11 = gnome = paint = None
    try:
        if "scan" in only:
            scan = scan_benchmark(tools, folders, rounds_for, blocks, runner_env)
            hold = hold_benchmark(tools, folders[sizes[-1]], args.hold_repeats)
        if "x11" in only:
            if have("Xvfb") and have("xprop"):
                for program in ("feh", "hsetroot"):
                    if not have(program):
                        skipped.append(f"{program} (not installed)")
                x11 = x11_benchmark(tools, work, bitmaps, sources, folders[args.big], rounds, warmup,
                                    runner_env, have)
            else:
                skipped.append("the bare X11 runs (Xvfb or xprop missing)")
        if "gnome" in only:
            gnome = gnome_benchmark(tools, work, bitmaps, sources, folders[sizes[-1]], rounds + 10, warmup,
                                    runner_env)
        if "paint" in only:
            if have("Xvfb") and have("dbus-daemon"):
                paint = paint_benchmark(tools, work, rounds, warmup, runner_env)
            else:
                skipped.append("Velmuro1's first paint (Xvfb or dbus-daemon missing)")
    except Failure as error:
        print(f"run_benchmarks: {error}", file=sys.stderr)
        return 1
    finally:
        if not args.keep_data:
            shutil.rmtree(os.path.join(work, "data"), ignore_errors=True)
            for name in os.listdir(work):
                if name.endswith(".done"):
                    os.remove(os.path.join(work, name))

    figures = {"scan": scan, "hold": hold, "x11": x11, "gnome": gnome, "paint": paint,
               "skipped": skipped, "started": started, "load_start": args.load_start,
               "load_end": " ".join(f"{v:.2f}" for v in os.getloadavg()),
               "machine": machine_description(work)}
    with open(saved, "wb") as f:
        pickle.dump(figures, f)
    return render(args, work, have, figures)


def render(args, work, have, figures):
    scan, hold, x11, gnome, paint = (figures[k] for k in ("scan", "hold", "x11", "gnome", "paint"))
    skipped = list(figures["skipped"])
    args.load_start, args.load_end = figures["load_start"], figures["load_end"]
    plot_name = None
    if scan:
        png = args.plot or os.path.splitext(args.out)[0] + "-scan.png"
        if write_plot(scan, png, os.path.join(work, "scan.dat"), have("gnuplot")):
            plot_name = os.path.relpath(png, os.path.dirname(os.path.abspath(args.out)))
        else:
            skipped.append("the plot (gnuplot missing)")
    notes = open(args.notes).read() if args.notes and os.path.exists(args.notes) else ""
    text = report(args, figures["started"], figures["machine"], scan, hold, x11, gnome, paint, plot_name,
                  notes, skipped)
    with open(args.out, "w") as f:
        f.write(text + "\n")
    print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
