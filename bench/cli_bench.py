#!/usr/bin/env python3
"""Whole-process timings of etatbudget-table against a floor and the sqlite3 shell, from one
run: each round runs every command of a section once, in turn (the order rotates from round
to round), and the figures are the medians over the rounds. Peak RSS comes from wait4.

  statement  `etatbudget-table statement DIR >/dev/null` on 1,000 and 1,000,000 rows, against
             bench's statement_floor (one pass over the table file, same output) and the
             sqlite3 shell running the same statement on the same rows in a file database
  import     `create` + `import` of the 1,000,000-row CSV into a new table, against a new
             sqlite3 database: CREATE TABLE and `.import` of the same CSV
  append     `import` of a one-row CSV into a 1,000,000-row table, against one INSERT by the
             sqlite3 shell into the 1,000,000-row database (each run adds its row to a copy
             made for the section; one row more or less changes nothing measurable)
  fixed      commands that paint nothing: --version, `export` and `statement` of an empty
             table, against `sqlite3 -version`; beside them qt_core_floor, a program that
             only loads Qt Core, the start-up no command goes below

Usage: bench/cli_bench.py [--build DIR] [--data DIR] [--runs N] [--only SECTION,...]
Tables are made once with make_table.py under --data (default: BUILD/bench-data).
"""
import argparse
import os
import shutil
import subprocess
import sys

from benchlib import (Build, Measure, default_build, load, measure, median, megabytes,
                      print_table, ratio, seconds, table)

# The statement of the main window's query, as the program runs it.
STATEMENT = ("select 0 as N,type,min(chp),min(art),sum(montant) from testedb\n"
             "group by type\n"
             "UNION ALL\n"
             "Select 1,type,chp,art,montant from testedb\n"
             "ORDER by Type,n")
SCHEMA = "CREATE TABLE testedb(Chp TEXT, Art TEXT, Type TEXT, Montant REAL)"


def sqlite_db(path, csv):
    """A file database holding the CSV's rows, made once."""
    if not os.path.exists(path):
        subprocess.run(["sqlite3", path + ".part", SCHEMA,
                        ".import --csv --skip 1 %s testedb" % csv], check=True)
        os.replace(path + ".part", path)
        os.sync()
    return path


def rounds(commands, runs, before=None, after=None):
    """{name: [Measure]} with every command run once per round, the order rotating."""
    results = {name: [] for name in commands}
    names = list(commands)
    for r in range(runs):
        shift = r % len(names)
        for name in names[shift:] + names[:shift]:
            if before:
                before(name)
            steps = commands[name]
            runs_of_command = [measure(argv, **options) for argv, options in steps]
            # A command of several processes: times and CPU add up, the peak is the highest.
            results[name].append(Measure(
                sum(m.wall_s for m in runs_of_command), sum(m.cpu_s for m in runs_of_command),
                max(m.rss_kb for m in runs_of_command), 0))
            if after:
                after(name)
    return results


def summary(results, name):
    ms = results[name]
    return (median([m.wall_s for m in ms]), median([m.cpu_s for m in ms]),
            median([m.rss_kb for m in ms]), min(m.wall_s for m in ms))


def section_statement(build, data, runs, scratch):
    print("\n== statement: etatbudget-table vs a single-pass floor vs the sqlite3 shell")
    for rows in (1000, 1000000):
        directory = table(build, data, rows)
        db = sqlite_db(os.path.join(data, "plain%d.sqlite" % rows),
                       os.path.join(directory, "movements.csv"))
        # The floor must print what the command prints, byte for byte.
        tool_out = os.path.join(scratch, "ours.txt")
        floor_out = os.path.join(scratch, "floor.txt")
        measure([build.tool, "statement", directory], stdout=tool_out)
        measure([build.floor, directory], stdout=floor_out)
        same = subprocess.run(["cmp", "-s", tool_out, floor_out]).returncode == 0
        lines = sum(1 for _ in open(tool_out, "rb"))
        sqlite_lines = os.path.join(scratch, "sqlite.txt")
        measure(["sqlite3", db, STATEMENT], stdout=sqlite_lines)
        sqlite_same_count = sum(1 for _ in open(sqlite_lines, "rb")) == lines
        for path in (tool_out, floor_out, sqlite_lines):
            os.unlink(path)
        if not same or not sqlite_same_count:
            sys.exit("the floor or sqlite3 does not give the command's rows (%d rows)" % rows)
        load_before = load()
        results = rounds({
            "etatbudget-table statement": [([build.tool, "statement", directory], {})],
            "statement_floor": [([build.floor, directory], {})],
            "sqlite3 shell": [(["sqlite3", db, STATEMENT], {})],
        }, runs)
        print("\n%s rows (%d statement rows, the floor's identical; %d rounds; load %s -> %s)"
              % (format(rows, ","), lines, runs, load_before, load()))
        ours = summary(results, "etatbudget-table statement")
        table_rows = []
        for name in results:
            wall, cpu, rss, fastest = summary(results, name)
            table_rows.append([name, seconds(wall), seconds(fastest), seconds(cpu),
                               megabytes(rss), ratio(ours[0], wall)])
        print_table(["command", "median", "fastest", "CPU", "peak RSS", "ours / it"],
                    table_rows)
        if rows == 1000000:
            floor_wall = summary(results, "statement_floor")[0]
            print("  goal 3: statement within 3x the floor -> %s" % ratio(ours[0], floor_wall))


def section_import(build, data, runs, scratch):
    print("\n== import: create + import of a 1,000,000-row CSV vs sqlite3 .import")
    csv = os.path.join(table(build, data, 1000000), "movements.csv")
    csv_bytes = os.path.getsize(csv)
    target = os.path.join(scratch, "import")
    target_db = os.path.join(scratch, "import.sqlite")

    def clean(_name):
        shutil.rmtree(target, ignore_errors=True)
        for suffix in ("", "-journal"):
            if os.path.exists(target_db + suffix):
                os.unlink(target_db + suffix)
        os.sync()

    reference = os.path.getsize(os.path.join(table(build, data, 1000000), "DozorDb.db"))

    def check(name):
        made = os.path.join(target, "DozorDb.db")
        if name.startswith("etatbudget-table") and os.path.getsize(made) != reference:
            sys.exit("the import made a table of %d bytes, not %d"
                     % (os.path.getsize(made), reference))

    load_before = load()
    results = rounds({
        "etatbudget-table create + import": [([build.tool, "create", target], {}),
                                             ([build.tool, "import", target, csv], {})],
        "sqlite3 CREATE TABLE + .import": [(["sqlite3", target_db, SCHEMA,
                                             ".import --csv --skip 1 %s testedb" % csv], {})],
    }, runs, before=clean, after=check)
    clean(None)
    print("\nCSV %.1f MB, 1,000,000 rows; %d rounds; load %s -> %s"
          % (csv_bytes / 1e6, runs, load_before, load()))
    ours = summary(results, "etatbudget-table create + import")
    table_rows = []
    for name in results:
        wall, cpu, rss, fastest = summary(results, name)
        table_rows.append([name, seconds(wall), seconds(fastest), seconds(cpu), megabytes(rss),
                           "%.1fx" % (rss * 1024.0 / csv_bytes), ratio(ours[0], wall)])
    print_table(["command", "median", "fastest", "CPU", "peak RSS", "RSS / CSV", "ours / it"],
                table_rows)
    print("  goal 4: import no slower than sqlite3 .import -> %s; peak RSS under 2x the CSV -> "
          "%.1fx" % (ratio(ours[0], summary(results, "sqlite3 CREATE TABLE + .import")[0]),
                     ours[2] * 1024.0 / csv_bytes))


def section_append(build, data, runs, scratch):
    print("\n== append: one row into a 1,000,000-row table vs one sqlite3 INSERT")
    source = table(build, data, 1000000)
    directory = os.path.join(scratch, "append")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    shutil.copyfile(os.path.join(source, "DozorDb.db"), os.path.join(directory, "DozorDb.db"))
    db = os.path.join(scratch, "append.sqlite")
    shutil.copyfile(sqlite_db(os.path.join(data, "plain1000000.sqlite"),
                              os.path.join(source, "movements.csv")), db)
    one_row = os.path.join(scratch, "one-row.csv")
    with open(one_row, "w") as out:
        out.write("Chp,Art,Type,Montant\n901,001,DEPENSE,12.5\n")
    os.sync()
    load_before = load()
    results = rounds({
        "etatbudget-table import (one row)": [([build.tool, "import", directory, one_row], {})],
        "sqlite3 one INSERT": [(["sqlite3", db, "INSERT INTO testedb "
                                 "VALUES('901','001','DEPENSE',12.5)"], {})],
    }, runs)
    print("\n%d rounds; load %s -> %s" % (runs, load_before, load()))
    ours = summary(results, "etatbudget-table import (one row)")
    table_rows = []
    for name in results:
        wall, cpu, rss, fastest = summary(results, name)
        table_rows.append([name, seconds(wall), seconds(fastest), seconds(cpu), megabytes(rss),
                           ratio(ours[0], wall)])
    print_table(["command", "median", "fastest", "CPU", "peak RSS", "ours / it"], table_rows)
    print("  goal 5: one-row append within 2x sqlite3's INSERT -> %s"
          % ratio(ours[0], summary(results, "sqlite3 one INSERT")[0]))
    shutil.rmtree(directory)
    os.unlink(db)


def section_fixed(build, data, runs, scratch):
    print("\n== fixed cost: commands that paint nothing vs sqlite3 -version")
    empty = os.path.join(scratch, "empty")
    shutil.rmtree(empty, ignore_errors=True)
    measure([build.tool, "create", empty])
    load_before = load()
    results = rounds({
        "etatbudget-table --version": [([build.tool, "--version"], {})],
        "etatbudget-table export (empty table)": [([build.tool, "export", empty], {})],
        "etatbudget-table statement (empty table)": [([build.tool, "statement", empty], {})],
        "qt_core_floor (loads Qt Core only)": [([build.qt_floor], {})],
        "sqlite3 -version": [(["sqlite3", "-version"], {})],
    }, runs)
    print("\n%d rounds; load %s -> %s" % (runs, load_before, load()))
    peer = summary(results, "sqlite3 -version")[0]
    table_rows = []
    for name in results:
        wall, cpu, rss, fastest = summary(results, name)
        table_rows.append([name, seconds(wall), seconds(fastest), seconds(cpu), megabytes(rss),
                           ratio(wall, peer)])
    print_table(["command", "median", "fastest", "CPU", "peak RSS", "it / sqlite3 -version"],
                table_rows)
    ours = [n for n in results if n.startswith("etatbudget-table")]
    print("  goal 5: commands that paint nothing within 2x sqlite3 -version -> %s (slowest)"
          % ratio(max(summary(results, n)[0] for n in ours), peer))
    shutil.rmtree(empty)


SECTIONS = {"statement": (section_statement, 7), "import": (section_import, 3),
            "append": (section_append, 15), "fixed": (section_fixed, 21)}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=default_build())
    parser.add_argument("--data", help="where the tables are kept (default BUILD/bench-data)")
    parser.add_argument("--runs", type=int, help="rounds per section (default: 7 statement, "
                        "3 import, 15 append, 21 fixed)")
    parser.add_argument("--only", default=",".join(SECTIONS))
    args = parser.parse_args()
    build = Build(args.build)
    build.check("tool", "floor", "qt_floor")
    build.use_run_measured()
    if not shutil.which("sqlite3"):
        sys.exit("sqlite3 is missing (Debian package sqlite3)")
    data = os.path.abspath(args.data or os.path.join(build.path, "bench-data"))
    scratch = os.path.join(data, "scratch")
    os.makedirs(scratch, exist_ok=True)
    print("etatbudget-table benchmarks: %s, %d cores, load %s"
          % (build.path, os.cpu_count(), load()))
    for name in args.only.split(","):
        if name not in SECTIONS:
            sys.exit("no section %s (%s)" % (name, ", ".join(SECTIONS)))
        function, runs = SECTIONS[name]
        function(build, data, args.runs or runs, scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
