#!/usr/bin/env bash
# The processor counts of a headless -B, which runs on the main thread and
# pins it: header line 2 counts the processors the program was started on,
# as ostravine-sysinfo does, and so does the timing export's num_cpus;
# under every processor allowed and under the first two of them, as
# taskset -c gives them.
# Usage: processor_counts.sh PROGRAM SYSINFO-PROGRAM
set -euo pipefail
program="$(realpath "$1")"
sysinfo="$(realpath "$2")"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "$*" >&2; exit 1; }

# The processors allowed, one a line, from the list taskset gives ("0-3,8").
allowed=()
for range in $(taskset -cp $$ | sed 's/.*: //; s/,/ /g'); do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; ++cpu)); do allowed+=("$cpu"); done
done
[[ ${#allowed[@]} -ge 1 ]] || fail "no processor allowed: $(taskset -cp $$)"
sets=("$(IFS=,; echo "${allowed[*]}")")
[[ ${#allowed[@]} -lt 2 ]] || sets+=("${allowed[0]},${allowed[1]}")

for set in "${sets[@]}"; do
  count=$(taskset -c "$set" nproc)
  # What follows the clock rate: the counts, empty on one processor.
  expected=$(taskset -c "$set" "$sysinfo" | sed -n 's/^ProcessorDescription: .* MHz//p')
  [[ $count -eq 1 || -n $expected ]] || fail "ostravine-sysinfo gives no counts for $count processors ($set)"
  rm -f Quillomer_* export.json
  taskset -c "$set" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" -B --export-json=export.json \
    > out.txt 2> err.txt || fail "-B on processors $set failed: $(cat err.txt)"
  header=$(sed -n '2{s/\r$//;p}' Quillomer_*_Benchmark_*.txt)
  [[ $header == *" MHz$expected / "* ]] ||
    fail "-B on processors $set: header line 2 does not end its processor part with \"$expected\": $header"
  grep -q "\"num_cpus\": $count," export.json ||
    fail "-B on processors $set: the export does not count $count processors: $(grep num_cpus export.json)"
done
echo "ok"
