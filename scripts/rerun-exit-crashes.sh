#!/usr/bin/env bash
# After a ctest run of a Windows build under Wine: a test program there now
# and then crashes as its process ends, after GoogleTest has said every one
# of its tests passed (seen about once in four full runs of the win32 suite
# on a loaded machine, never in a run of that test alone). Such tests, and
# only such, run once more; any other failure stands, and so does one that
# fails again. Prints what it reruns and why.
# Usage: rerun-exit-crashes.sh BUILD-FOLDER
set -euo pipefail
folder="$1"
temporary="$folder/Testing/Temporary"
[[ -s $temporary/LastTestsFailed.log ]] || exit 1
crashed=()
while IFS= read -r entry; do
  name="${entry#*:}"
  output="$(awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
    inside && /^<end of output>$/ { inside = 0 }
    inside { print }' "$temporary/LastTest.log")"
  if [[ $output == *"[  PASSED  ]"* && $output != *"[  FAILED  ]"* ]]; then
    crashed+=("$name")
  else
    echo "rerun-exit-crashes: $name failed in its tests, not only at its end: no rerun" >&2
    exit 1
  fi
done < "$temporary/LastTestsFailed.log"
pattern=""
for name in "${crashed[@]}"; do
  echo "rerun-exit-crashes: $name passed its tests and then crashed as it ended; running it once more"
  escaped="$(printf '%s' "$name" | sed 's/[][\.^$*+?(){}|]/\\&/g')"
  pattern+="${pattern:+|}$escaped"
done
ctest --test-dir "$folder" --output-on-failure -R "^($pattern)\$"
