#!/usr/bin/env bash
# Prints why each test of the last ctest in a build folder was skipped, one
# line a skip: "skipped: <test>: <reason>". ctest's console says only
# "***Skipped"; the reasons are in the folder's LastTest.log, given with
# GTEST_SKIP() (GoogleTest) or QSKIP (Qt Test). Prints nothing when nothing
# was skipped, and exits 0 either way.
# Usage: print-skips.sh BUILD-FOLDER
set -euo pipefail
log="$1/Testing/Temporary/LastTest.log"
[[ -f $log ]] || exit 0
# A Windows test program's output ends its lines in CR LF.
tr -d '\r' < "$log" | awk '
  function flush() {
    if (reason_open) print "skipped: " name ": " (reason == "" ? "(no reason given)" : reason)
    reason_open = 0
    reason = ""
  }
  /^[0-9]+\/[0-9]+ Test: / { flush(); name = substr($0, index($0, "Test: ") + 6); next }
  # GoogleTest: "file:line: Skipped", the reason on the lines up to
  # "[  SKIPPED ]", under the name of the test that ran.
  /^\[ RUN      \] / { name = substr($0, 14); next }
  /: Skipped$/ { flush(); reason_open = 1; next }
  /^\[  SKIPPED \] / { flush(); next }
  reason_open { reason = reason == "" ? $0 : reason " " $0; next }
  # Qt Test: "SKIP   : Class::function() reason".
  /^SKIP   : / { line = substr($0, 10); split(line, parts, "\\) "); print "skipped: " parts[1] "): " substr(line, length(parts[1]) + 3) }
  END { flush() }
'
