"""Checks compare.py's JSON dump of two workbench exports: every candidate,
precision and variant compared, with times and a U test from the repetitions.
Usage: check_comparison.py COMPARISON_JSON RESULT_FILE CSV...; the candidates
are the lines of the result file's first block."""
import csv
import json
import sys


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def candidates_of_block(path):
    """Precision -> candidate names, from the benchmark lines of the first block."""
    with open(path, newline="") as result_file:
        lines = result_file.read().split("\r\n")
    candidates = {}
    for line in lines[2:]:
        if not line:
            break
        fields = line.split("\t")
        if len(fields) != 6:
            fail(f"{path}: not a benchmark line: {line!r}")
        candidates.setdefault(fields[1], []).append(fields[0])
    if sorted(candidates) != ["Double", "Extended", "Single"]:
        fail(f"{path}: the first block holds the precisions {sorted(candidates)}")
    return candidates


CANDIDATES = candidates_of_block(sys.argv[2])

with open(sys.argv[1]) as dump:
    compared = json.load(dump)
by_name = {}
for entry in compared:
    by_name.setdefault(entry["name"], []).append(entry)

for precision, names in CANDIDATES.items():
    for name in names + ["EmptyCandidate"]:
        for variant in ("plain", "aligned"):
            benchmark = f"{precision}/{name}/{variant}"
            entries = by_name.get(benchmark)
            if not entries:
                fail(f"{benchmark} was not compared")
            for entry in entries:
                for m in entry["measurements"]:
                    if not (m["real_time"] > 0 and m["real_time_other"] > 0 and m["cpu_time"] > 0):
                        fail(f"{benchmark}: times not positive: {m}")
            if not any(entry.get("utest") for entry in entries):
                fail(f"{benchmark}: no U test over the repetitions")
            for aggregate in ("mean", "median", "stddev", "min"):
                if f"{benchmark}_{aggregate}" not in by_name:
                    fail(f"{benchmark}_{aggregate} was not compared")

for path in sys.argv[3:]:
    with open(path, newline="") as table:
        rows = list(csv.DictReader(table))
    if len(rows) != 2 * sum(len(names) for names in CANDIDATES.values()):
        fail(f"{path}: {len(rows)} figures")
    for row in rows:
        float(row["net_cycles_median"])
        if row["crosses_64_byte_line"] not in ("yes", "no"):
            fail(f"{path}: {row}")
print("compared", len(by_name), "benchmarks")
