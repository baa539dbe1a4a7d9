#!/usr/bin/env python3
"""Makes a movement table for the benchmarks: a CSV of ROWS movements, then
`etatbudget-table create DIR` and `etatbudget-table import DIR CSV`.

The rows are a pure function of ROWS, --kind and --seed (a splitmix64 stream, the same on
every machine and Python version):

  plain  about 50 chapters, 200 articles, five types, amounts of 0.01 to 9,999.99 with two
         decimals (1,000,000 rows: a 23 MB CSV, a 22 MB table)
  mixed  what the statement must get right on top: blank types, chapters, articles and
         amounts, duplicated rows, about 50 types, texts outside ASCII ("DÉPENSE", "€URO",
         whose code page order is not their Unicode order), negative, zero, huge and tiny
         amounts

Usage: bench/make_table.py ROWS DIR [--kind plain|mixed] [--seed N] [--csv FILE]
                           [--csv-only] [--tool PATH]
DIR must not hold a table yet. The CSV is written to FILE (default DIR/movements.csv).
"""
import argparse
import os
import subprocess
import sys

MASK = (1 << 64) - 1


class SplitMix64:
    def __init__(self, seed):
        self.state = seed & MASK

    def next(self):
        self.state = (self.state + 0x9E3779B97F4A7C15) & MASK
        z = self.state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        return z ^ (z >> 31)

    def below(self, n):
        """A number in [0, n) (the bias of the modulo is far below what matters here)."""
        return self.next() % n


def distinct_codes(rng, count, low, high):
    codes = []
    seen = set()
    while len(codes) < count:
        code = low + rng.below(high - low + 1)
        if code not in seen:
            seen.add(code)
            codes.append("%03d" % code)
    return codes


def plain_rows(rng, rows):
    chapters = distinct_codes(rng, 50, 100, 999)
    articles = distinct_codes(rng, 200, 0, 999)
    # DEPENSE 40 %, RECETTE 30 %, the three others 10 % each.
    types = ["DEPENSE"] * 4 + ["RECETTE"] * 3 + ["VIREMENT", "REPORT", "AVOIR"]
    for _ in range(rows):
        cents = 1 + rng.below(999999)
        yield "%s,%s,%s,%d.%02d\n" % (chapters[rng.below(50)], articles[rng.below(200)],
                                      types[rng.below(len(types))], cents // 100, cents % 100)


MIXED_TYPES = (["", "", "DEPENSE", "DEPENSE", "RECETTE", "DÉPENSE", "ÉCART", "€URO", "Zèbre",
                "a", "A", "AB", "ABC DEF", "ZZZZZZZZ", "0"] + ["T%02d" % i for i in range(36)])
MIXED_CODES = ["", "001", "1", "12", "900", "901", "999", "É01", "€01", "Z01", "a", "A0", "0"]
MIXED_AMOUNTS = ["", "0", "-0", "-5", "0.1", "0.2", "0.3", "1e20", "-1e20", "1.5e-7", "0.00001",
                 "123456789.123456", "99999999999999.99", "999999999999999", "1234567890123456",
                 "35400.5", "660400", "-2.675", "1.005"]


def mixed_rows(rng, rows):
    previous = None
    for _ in range(rows):
        if previous is not None and rng.below(10) == 0:
            yield previous  # a duplicate of the row before
            continue
        if rng.below(3) == 0:
            amount = MIXED_AMOUNTS[rng.below(len(MIXED_AMOUNTS))]
        else:
            cents = rng.below(2000001) - 1000000
            amount = "%s%d.%02d" % ("-" if cents < 0 else "", abs(cents) // 100, abs(cents) % 100)
        line = "%s,%s,%s,%s\n" % (MIXED_CODES[rng.below(len(MIXED_CODES))],
                                  MIXED_CODES[rng.below(len(MIXED_CODES))],
                                  MIXED_TYPES[rng.below(len(MIXED_TYPES))], amount)
        previous = line
        yield line


def default_tool():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    return os.path.join(root, "build", "release", "src", "tools", "etatbudget-table")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("rows", type=int)
    parser.add_argument("dir")
    parser.add_argument("--kind", choices=["plain", "mixed"], default="plain")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--csv", help="where the CSV goes (default DIR/movements.csv)")
    parser.add_argument("--csv-only", action="store_true", help="write the CSV, make no table")
    parser.add_argument("--tool", default=os.environ.get("ETB_TABLE_TOOL", default_tool()),
                        help="etatbudget-table to use (default: the release build's)")
    args = parser.parse_args()

    csv_path = args.csv or os.path.join(args.dir, "movements.csv")
    os.makedirs(os.path.dirname(os.path.abspath(csv_path)), exist_ok=True)
    rng = SplitMix64(args.seed * 1000003 + (1 if args.kind == "mixed" else 0))
    rows = plain_rows(rng, args.rows) if args.kind == "plain" else mixed_rows(rng, args.rows)
    with open(csv_path, "w", encoding="utf-8", newline="") as out:
        out.write("Chp,Art,Type,Montant\n")
        out.writelines(rows)
    if args.csv_only:
        return 0
    for command in (["create", args.dir], ["import", args.dir, csv_path]):
        done = subprocess.run([args.tool] + command)
        if done.returncode != 0:
            print("make_table: etatbudget-table %s failed" % command[0], file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
