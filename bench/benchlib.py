"""What the benchmark scripts share: the paths of a build, the tables they run on, whole-process
runs measured with wait4 (wall time, CPU time, peak RSS), medians and the printed tables."""
import os
import shutil
import statistics
import subprocess
import sys

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)


class Build:
    def __init__(self, path):
        self.path = os.path.abspath(path)
        self.tool = os.path.join(self.path, "src", "tools", "etatbudget-table")
        self.program = os.path.join(self.path, "src", "app", "etatbudget")
        self.floor = os.path.join(self.path, "bench", "statement_floor")
        self.qt_floor = os.path.join(self.path, "bench", "qt_core_floor")
        self.gui_session = os.path.join(self.path, "bench", "gui_session")

    def use_run_measured(self):
        global RUN_MEASURED
        RUN_MEASURED = os.path.join(self.path, "bench", "run_measured")
        self.check_paths(RUN_MEASURED)

    def check(self, *names):
        self.check_paths(*(getattr(self, name) for name in names))

    def check_paths(self, *paths):
        for path in paths:
            if not os.access(path, os.X_OK):
                sys.exit("%s is missing: build first (cmake --preset release && "
                         "cmake --build --preset release)" % path)


RUN_MEASURED = None  # set by Build.use_run_measured()


def default_build():
    return os.path.join(REPO, "build", "release")


def table(build, data_dir, rows, kind="plain"):
    """DATA/<kind><rows>/ holding DozorDb.db and movements.csv, made once with make_table.py."""
    directory = os.path.join(data_dir, "%s%d" % (kind, rows))
    if not os.path.exists(os.path.join(directory, "DozorDb.db")):
        shutil.rmtree(directory, ignore_errors=True)
        print("making the %s table of %d rows in %s" % (kind, rows, directory), flush=True)
        subprocess.run([sys.executable, os.path.join(BENCH_DIR, "make_table.py"), str(rows),
                        directory, "--kind", kind, "--tool", build.tool], check=True)
        os.sync()
    return directory


class Measure:
    def __init__(self, wall_s, cpu_s, rss_kb, code):
        self.wall_s = wall_s
        self.cpu_s = cpu_s
        self.rss_kb = rss_kb
        self.code = code


def measure(argv, stdout=os.devnull):
    """Runs argv once through bench's run_measured: wall time from its fork to its wait4, the
    command's CPU time and peak RSS. Standard error goes to a log shown when it fails."""
    tmp = os.environ.get("TMPDIR", "/tmp")
    log = os.path.join(tmp, "etb-bench-%d.err" % os.getpid())
    figures = os.path.join(tmp, "etb-bench-%d.out" % os.getpid())
    out_fd = os.open(stdout, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    err_fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    in_fd = os.open(os.devnull, os.O_RDONLY)
    actions = [(os.POSIX_SPAWN_DUP2, in_fd, 0), (os.POSIX_SPAWN_DUP2, out_fd, 1),
               (os.POSIX_SPAWN_DUP2, err_fd, 2)]
    try:
        pid = os.posix_spawn(RUN_MEASURED, [RUN_MEASURED, figures] + list(argv), os.environ,
                             file_actions=actions)
        _, status = os.waitpid(pid, 0)
    finally:
        for fd in (out_fd, err_fd, in_fd):
            os.close(fd)
    with open(figures) as f:
        wall, cpu, rss, code = f.read().split()
    os.unlink(figures)
    if os.waitstatus_to_exitcode(status) != 0 or code != "0":
        with open(log, encoding="utf-8", errors="replace") as err:
            sys.exit("%s failed (%s): %s" % (" ".join(argv), code, err.read()[-2000:]))
    os.unlink(log)
    return Measure(float(wall), float(cpu), int(rss), 0)


def median(values):
    return statistics.median(values) if values else float("nan")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def seconds(value):
    if value != value:  # nan
        return "-"
    return "%.3f s" % value if value >= 0.1 else "%.1f ms" % (value * 1000)


def megabytes(kb):
    return "%.0f MB" % (kb / 1024.0) if kb == kb else "-"


def ratio(a, b):
    return "%.2fx" % (a / b) if b and a == a and b == b else "-"


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for n, row in enumerate([header] + rows):
        cells = [str(c).ljust(widths[i]) if i == 0 else str(c).rjust(widths[i])
                 for i, c in enumerate(row)]
        print("  " + "  ".join(cells))
        if n == 0:
            print("  " + "  ".join("-" * w for w in widths))
