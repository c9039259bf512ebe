#!/usr/bin/env bash
# Times every candidate in the workbench's timed loop in both builds, one
# after the other on one core, and prints a Markdown table of ns per call
# (the fastest of the repetitions). Needs build/x86-64 and build/i386 with
# their bench programs (scripts/test.sh builds both).
# Usage: scripts/loop-table.sh [core] [repetitions]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
core="${1:-1}" repetitions="${2:-12}"
fastest() {
  taskset -c "$core" "$root/build/$1/bench/KernelLoopBench" --benchmark_filter='^(Workbench|ClockCycle)/' \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '$1 ~ /_min$/ { name = substr($1, 1, length($1) - 4); sub(/^.*ns\/call=/, "", $NF);
                         v = $NF; if (v ~ /ps$/) v = v / 1000; else if (v ~ /us$/) v = v * 1000;
                         printf "%s %.2f\n", name, v + 0 }'
}
fastest x86-64 > "${TMPDIR:-/tmp}/loop-table.$$.64"
fastest i386 > "${TMPDIR:-/tmp}/loop-table.$$.32"
echo "| Precision | Candidate | x86-64 ns/call | i386 ns/call | i386 / x86-64 |"
echo "|---|---|---:|---:|---:|"
join --nocheck-order "${TMPDIR:-/tmp}/loop-table.$$.64" "${TMPDIR:-/tmp}/loop-table.$$.32" |
  awk '{ split($1, part, "/"); if (part[1] == "ClockCycle") { cycle = $0; next }
         printf "| %s | %s | %.2f | %.2f | %.2f |\n", part[2], part[3], $2, $3, $3 / $2 }
       END { split(cycle, c, " "); printf "\nOne clock cycle: %.3f ns (x86-64 run), %.3f ns (i386 run).\n", c[2], c[3] }'
rm -f "${TMPDIR:-/tmp}/loop-table.$$."{64,32}
