#!/usr/bin/env python3
"""The real program under Xvfb, driven with xdotool, on a 1,000-row and a 1,000,000-row table:
start-up, "Imprimer" (unchanged, then after one posted change) and paging to the last page,
as medians over paired sessions, with the large table's figures over the small one's.

Each round runs one session per table (bench's gui_session; the order alternates from round
to round). A session starts the program, waits for "Form1", previews the statement, pages
to the end, closes the preview, types a new amount into the first row's cell, previews
again, closes it and previews once more with nothing changed, and ends with FERMER. One untimed session per table comes first (it warms the caches
and finds where the preview draws its page).

Each step waits until the program is at rest (its CPU time still for 300 ms) before the
next; with --eager, "Imprimer" is clicked as soon as Form1 is mapped instead, so that work
the program leaves for after its window shows falls in the first preview's figures.

Usage: bench/gui_bench.py [--build DIR] [--data DIR] [--runs N] [--display :N]
                          [--shots DIR] [--eager]
Without --display, a new Xvfb picks a free display. Tables are made once with make_table.py
under --data (default BUILD/bench-data); each run works on copies of them.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import time

from benchlib import (Build, default_build, load, median, megabytes, print_table, ratio,
                      seconds, table)

SIZES = (1000, 1000000)
SCREEN = "1600x1200x24"  # wide enough that the preview at the origin and Form1 never overlap


class Xvfb:
    def __init__(self, display):
        self.process = None
        if display:
            self.display = display
            probe = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                                   env=dict(os.environ, DISPLAY=display))
            if probe.returncode == 0:
                return  # a server is there already: use it
            self.process = subprocess.Popen(["Xvfb", display, "-screen", "0", SCREEN, "-br",
                                             "-nolisten", "tcp"], stderr=subprocess.DEVNULL)
        else:
            read, write = os.pipe()
            self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                             SCREEN, "-br", "-nolisten", "tcp"],
                                            pass_fds=(write,), stderr=subprocess.DEVNULL)
            os.close(write)
            with os.fdopen(read) as f:
                self.display = ":" + f.readline().strip()
        for _ in range(100):
            if subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True,
                              env=dict(os.environ, DISPLAY=self.display)).returncode == 0:
                return
            time.sleep(0.05)
        sys.exit("Xvfb did not start on %s" % self.display)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()


def session_root(build, data, rows, runs_dir):
    """RUN/rows/{work, Dozor/Data_Db/DozorDb.db}: the program runs in work."""
    root = os.path.join(runs_dir, str(rows))
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "work"))
    os.makedirs(os.path.join(root, "Dozor", "Data_Db"))
    shutil.copyfile(os.path.join(table(build, data, rows), "DozorDb.db"),
                    os.path.join(root, "Dozor", "Data_Db", "DozorDb.db"))
    return root


def session(build, env, root, extra):
    done = subprocess.run([build.gui_session, "--program", build.program, "--root", root]
                          + extra, env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("gui_session failed: %s\n(the program's messages: %s/program.log)"
                 % (done.stderr.strip(), root))
    return json.loads(done.stdout)


FIGURES = [
    ("start-up until Form1 mapped", "startup_map_s", "goal 1: <= 1.5x"),
    ("  CPU time by then", "startup_cpu_s", ""),
    ("start-up until at rest (+-20 ms)", "startup_rest_s", ""),
    ("Imprimer until preview mapped", "print_map_s", ""),
    ("Imprimer until first page painted", "print_paint_s", "goal 2: <= 2x"),
    ("after a posted change: until mapped", "changed_print_map_s", ""),
    ("after a posted change: until painted", "changed_print_paint_s", "goal 2: <= 2x"),
    ("again, nothing changed: until mapped", "again_print_map_s", ""),
    ("again, nothing changed: until painted", "again_print_paint_s", "goal 2: <= 2x"),
    ("End in the preview until painted", "last_page_s", "goal 2: < 0.2 s"),
    ("whole session CPU time", "cpu_s", ""),
]
MEMORY = [
    ("peak RSS after start-up", "startup_hwm_kb"),
    ("peak RSS after the first preview", "print_hwm_kb"),
    ("peak RSS of the session", "peak_rss_kb"),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=default_build())
    parser.add_argument("--data", help="where the tables are kept (default BUILD/bench-data)")
    parser.add_argument("--runs", type=int, default=7, help="paired rounds (default 7)")
    parser.add_argument("--display", help="an X display to use, e.g. :121 (default: a new "
                        "Xvfb on a free one)")
    parser.add_argument("--shots", help="keep the images that decided 'painted' here")
    parser.add_argument("--eager", action="store_true", help="click Imprimer as soon as Form1 "
                        "is mapped, not once the program is at rest")
    args = parser.parse_args()
    build = Build(args.build)
    build.check("program", "gui_session", "tool")
    for command in ("Xvfb", "xdotool"):
        if not shutil.which(command):
            sys.exit("%s is missing (Debian packages xvfb and xdotool)" % command)
    data = os.path.abspath(args.data or os.path.join(build.path, "bench-data"))
    runs_dir = os.path.join(data, "gui")
    roots = {rows: session_root(build, data, rows, runs_dir) for rows in SIZES}
    os.sync()

    xvfb = Xvfb(args.display)
    env = dict(os.environ, DISPLAY=xvfb.display, LANG=os.environ.get("LANG", "C.UTF-8"))
    env.pop("QT_QPA_PLATFORM", None)
    try:
        print("whole program: %s on %s, %d cores, load %s" % (build.program, xvfb.display,
                                                             os.cpu_count(), load()), flush=True)
        calibration = session(build, env, roots[SIZES[0]], ["--calibrate"])
        sheet = ",".join(str(v) for v in calibration["sheet"])
        common = ["--sheet", sheet, "--dark", str(calibration["dark"])]
        session(build, env, roots[SIZES[1]], ["--calibrate"])  # warms the large table too
        results = {rows: [] for rows in SIZES}
        loads = [load()]
        for r in range(args.runs):
            order = SIZES if r % 2 == 0 else tuple(reversed(SIZES))
            for rows in order:
                extra = common + ["--amount", str(1000 + r)]
                if args.eager:
                    extra.append("--eager")
                if args.shots and r == 0:
                    shots = os.path.join(os.path.abspath(args.shots), str(rows))
                    os.makedirs(shots, exist_ok=True)
                    extra += ["--shots", shots]
                results[rows].append(session(build, env, roots[rows], extra))
            loads.append(load())
            print("  round %d of %d done (load %s)" % (r + 1, args.runs, loads[-1]), flush=True)
    finally:
        xvfb.stop()

    with open(os.path.join(runs_dir, "results.json"), "w") as out:
        json.dump({"sheet": sheet, "runs": {str(k): v for k, v in results.items()}}, out,
                  indent=1)
    small, large = SIZES
    print("\nmedians of %d paired sessions (load before %s, after %s; page sheet at %s)"
          % (args.runs, loads[0], loads[-1], sheet))
    rows = []
    for title, key, goal in FIGURES:
        if key not in results[small][0]:
            continue
        a = median([s[key] for s in results[small]])
        b = median([s[key] for s in results[large]])
        rows.append([title, seconds(a), seconds(b), ratio(b, a), goal])
    for title, key in MEMORY:
        a = median([s[key] for s in results[small]])
        b = median([s[key] for s in results[large]])
        rows.append([title, megabytes(a), megabytes(b), ratio(b, a), ""])
    print_table(["", format(small, ",") + " rows", format(large, ",") + " rows",
                 "ratio", ""], rows)
    print("raw figures: %s" % os.path.join(runs_dir, "results.json"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
