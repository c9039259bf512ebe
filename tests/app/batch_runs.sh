#!/usr/bin/env bash
# The batch program's switches from outside: without -B or -V it says so and
# exits 1; -V passes every shipped candidate into one block; -C starts the
# files anew; -B writes one line per candidate; a candidate file given joins
# the validation and passes.
# Usage: batch_runs.sh PROGRAM [CANDIDATE-FILE]
set -euo pipefail
program="$1"
candidate_file="${2:-}"
[[ -z $candidate_file ]] || candidate_file="$(realpath "$candidate_file")"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "$*" >&2; exit 1; }
# Never a window, whatever display the test run was started from.
run() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@"; }

status=0
run > out.txt 2> err.txt || status=$?
[[ $status -eq 1 ]] || fail "without a switch: exit $status, not 1"
grep -q -- "-B.*-V" err.txt || fail "without a switch it does not say that it needs -B or -V: $(cat err.txt)"
[[ ! -s out.txt ]] || fail "without a switch something went to standard output"

# A candidate file that cannot be loaded ends a batch run before it starts.
status=0
run -V --candidates=absent.S > out.txt 2> err.txt || status=$?
[[ $status -eq 1 ]] || fail "with a candidate file that cannot be loaded: exit $status, not 1"
grep -q 'Candidate file "absent.S"' err.txt || fail "the candidate file is not named: $(cat err.txt)"
[[ -z $(ls Quillomer_* 2>/dev/null) ]] || fail "a run took place despite the candidate file"

# Lines of candidates in a result file: those with a tab.
count() { grep -c $'\t' "$1" || true; }
run -V > out.txt 2> err.txt || fail "-V failed: $(cat err.txt)"
validation=(Quillomer_*_Validation_*.txt)
[[ ${#validation[@]} -eq 1 && -f ${validation[0]} ]] || fail "expected one validation file: ${validation[*]}"
candidates=$(count "${validation[0]}")
for precision in Extended Double Single; do
  grep -q $'\t'"$precision"$'\t' "${validation[0]}" || fail "-V: no $precision candidate in ${validation[0]}"
done
[[ $(grep -c $'\tPassed\r$' "${validation[0]}") -eq $candidates ]] || fail "-V: not every candidate passed: $(cat "${validation[0]}")"
[[ ! -s out.txt ]] || fail "-V printed failures: $(cat out.txt)"
run -V > /dev/null 2> err.txt || fail "second -V failed: $(cat err.txt)"
[[ $(count "${validation[0]}") -eq $((2 * candidates)) ]] || fail "a second -V did not add its block"
run -C -V > /dev/null 2> err.txt || fail "-C -V failed: $(cat err.txt)"
[[ $(count "${validation[0]}") -eq $candidates ]] || fail "-C did not start the file anew"

run -B > /dev/null 2> err.txt || fail "-B failed: $(cat err.txt)"
benchmark=(Quillomer_*_Benchmark_*.txt)
[[ ${#benchmark[@]} -eq 1 && -f ${benchmark[0]} ]] || fail "expected one benchmark file: ${benchmark[*]}"
[[ $(count "${benchmark[0]}") -eq $candidates ]] || fail "-B: not $candidates candidate lines in ${benchmark[0]}"

if [[ -n $candidate_file ]]; then
  # Given by a name in the current folder, which the program resolves itself.
  cp "$candidate_file" given-candidates
  run -C -V --candidates=given-candidates > out.txt 2> err.txt || fail "-V with a candidate file failed: $(cat err.txt)"
  [[ $(count "${validation[0]}") -gt $candidates ]] || fail "the candidate file added no line: $(cat "${validation[0]}")"
  [[ $(grep -cE $'\tPassed\r?$' "${validation[0]}") -eq $(count "${validation[0]}") ]] ||
    fail "-V with a candidate file: not every candidate passed: $(cat "${validation[0]}")"
fi
echo "ok"
