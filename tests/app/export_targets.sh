#!/usr/bin/env bash
# No export replaces what a run reads or keeps: after three -B runs, an
# export onto the benchmark result file (by its name, through a symbolic or
# a hard link, as JSON or CSV, from -V too), JSON and CSV to one file, a
# switch without a file, and a FIFO, folder or device as the target: each
# exits 1 with a message before anything runs, the three blocks intact.
# Usage: export_targets.sh PROGRAM [window|windows]
#   window: the window program's batch run (offscreen) is tried too;
#   windows: a Windows program under Wine (its device is NUL).
set -euo pipefail
program="$1"
kind="${2:-}"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "$*" >&2; exit 1; }
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@"; }

for _ in 1 2 3; do run -B > /dev/null 2> err.txt || fail "-B failed: $(cat err.txt)"; done
benchmark=(Quillomer_*_Benchmark_*.txt)
[[ ${#benchmark[@]} -eq 1 && -f ${benchmark[0]} ]] || fail "expected one benchmark file: ${benchmark[*]}"
benchmark="${benchmark[0]}"
[[ $(grep -c '^\[.*\] Running ' "$benchmark") -eq 3 ]] || fail "three -B runs did not give three blocks"
kept="$(cat "$benchmark")"
ln -s "$benchmark" link.json
ln "$benchmark" hard.csv
mkdir folder
device=/dev/null
[[ $kind != windows ]] || device=NUL
cases=(
  "-B|--export-json=$benchmark|Cannot export to \"$benchmark\": it is the benchmark result file"
  "-B|--export-csv=$benchmark|Cannot export to \"$benchmark\": it is the benchmark result file"
  "-V|--export-json=$benchmark|Cannot export to \"$benchmark\": it is the benchmark result file"
  "-B|--export-json=link.json|Cannot export to \"link.json\": it leads to the benchmark result file"
  "-B|--export-csv=hard.csv|Cannot export to \"hard.csv\": it leads to the benchmark result file"
  "-B|--export-json=one.txt --export-csv=one.txt|name one file"
  "-B|--export-json=|--export-json= names no file"
  "-V|--export-csv=|--export-csv= names no file"
  "-B|--export-json=folder|folder\": "
  "-B|--export-csv=$device|Cannot write \"$device\": Not a regular file"
)
if [[ $kind != windows ]]; then
  mkfifo fifo
  cases+=("-B|--export-json=fifo|fifo\": Not a regular file but a FIFO")
fi
check() {
  local run_switch="$1" exports="$2" said="$3" status=0
  shift 3
  # shellcheck disable=SC2086 # the exports are words
  run "$@" "$run_switch" $exports > out.txt 2> err.txt || status=$?
  [[ $status -eq 1 ]] || fail "$run_switch $exports: exit $status, not 1"
  grep -qF -- "$said" err.txt || fail "$run_switch $exports: not said \"$said\": $(cat err.txt)"
  [[ "$(cat "$benchmark")" == "$kept" ]] || fail "$run_switch $exports changed the benchmark file"
  [[ -z $(ls Quillomer_*_Validation_*.txt one.txt 2>/dev/null) ]] || fail "$run_switch $exports ran or wrote"
}
for entry in "${cases[@]}"; do
  # A file message names the file with its folder, so a relative name is
  # matched by its end.
  IFS='|' read -r run_switch exports said <<< "$entry"
  check "$run_switch" "$exports" "$said"
done
if [[ $kind == window ]]; then
  # Qt's own option takes the run to the window program.
  check -B "--export-json=link.json" "it leads to the benchmark result file" -platform offscreen
  check -B "--export-json=" "--export-json= names no file" -platform offscreen
fi
# An export of its own is still written, beside the result file, kept whole.
run -B --export-json=timings.json --export-csv=timings.csv > /dev/null 2> err.txt || fail "an export failed: $(cat err.txt)"
[[ -s timings.json && -s timings.csv ]] || fail "the exports were not written"
[[ $(grep -c '^\[.*\] Running ' "$benchmark") -eq 4 ]] || fail "the run with exports did not add its block"
echo "ok"
