#!/usr/bin/env bash
# Two batch runs with the export switches; the second's JSON compared with
# the first's by Google Benchmark's compare.py.
# Usage: compare_exports.sh PROGRAM PYTHON3 COMPARE_PY CHECK_PY
set -euo pipefail
program="$1" python="$2" compare="$3" check="$4"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
for run in 1 2; do
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" -B --export-json=run$run.json --export-csv=run$run.csv \
    2> stderr$run.txt || { cat stderr$run.txt >&2; exit 1; }
done
# The export switches leave -B as it is: one result file of two blocks, each
# ended by its empty line, the second as long as the first.
files=(Quillomer_*_Benchmark_*.txt)
[[ ${#files[@]} -eq 1 ]] || { echo "expected one benchmark result file: ${files[*]}" >&2; exit 1; }
lines=$(wc -l < "${files[0]}")
block=$(grep -n -m1 $'^\r$' "${files[0]}" | cut -d: -f1)
[[ -n $block && $block -gt 3 && $lines -eq $((2 * block)) ]] ||
  { echo "expected two blocks of equal length in ${files[0]}: $lines lines, the first block ${block:-unended}" >&2; exit 1; }
"$python" "$compare" --no-color -d comparison.json benchmarks run1.json run2.json > comparison.txt
# The candidates are those the run's own block lists.
"$python" "$check" comparison.json "${files[0]}" run1.csv run2.csv
