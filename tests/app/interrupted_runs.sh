#!/usr/bin/env bash
# A batch run stopped by SIGTERM, SIGINT or SIGHUP keeps the candidates it
# finished as its block, whole, says so on standard error, and ends by that
# signal; a second signal ends it at once without a torn block. The moments
# are random, in a -V lengthened by a candidate file of its own.
# Usage: interrupted_runs.sh PROGRAM [TRIES] [window|windows]
#   TRIES: SIGTERMs at random moments (3); "window": the window program's
#   batch run (on the offscreen platform) is tried too; "windows": a Windows
#   program under Wine, which takes SIGINT as Ctrl+C and ends with
#   STATUS_CONTROL_C_EXIT (58 in its low byte), tried TRIES times.
set -euo pipefail
program="$1"
tries="${2:-3}"
kind="${3:-}"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "$*" >&2; exit 1; }

{
  echo '#include <ostravine/Candidate.h>'
  echo '    .intel_syntax noprefix'
  for i in $(seq 1 12); do
    cat <<ASM
KERNEL_ENTRY(Slow${i}_Double)
    fld     QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]
    fsub    QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]
    fld     QWORD PTR [ARG_X]
    fsub    QWORD PTR [ARG_Y]
    fstp    QWORD PTR [ARG_Z]
    fstp    QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]
    ret
KERNEL_END(Slow${i}_Double)
ASM
  done
} > slow.S

# Every line ends in CR LF, and the file is whole blocks: two header lines,
# result lines, an empty line. Prints the result lines of the last block.
last_block() {
  local file="$1"
  [[ -s $file ]] || return 0
  [[ $(tail -c 4 "$file" | od -An -c | tr -d ' \n') == '\r\n\r\n' ]] || fail "$file does not end with a whole block"
  awk -v file="$file" '
    { if (substr($0, length($0)) != "\r") { print file ": line " NR " has no CR LF" > "/dev/stderr"; bad = 1; exit }
      line = substr($0, 1, length($0) - 1) }
    state == 0 { if (line !~ /^\[.*\] Running ".*" (validation|benchmark) version /) { print file ": line " NR " is no header: " line > "/dev/stderr"; bad = 1; exit }
                 state = 1; n = 0; next }
    state == 1 { if (line !~ /^OS: "/) { print file ": line " NR " is no second header" > "/dev/stderr"; bad = 1; exit }
                 state = 2; next }
    state == 2 { if (line == "") { state = 0; next }
                 if (line !~ /^[A-Za-z0-9_]+\t(Extended|Double|Single)\t[0-9A-F]\t(Passed|Failed)/) { print file ": line " NR " is torn: " line > "/dev/stderr"; bad = 1; exit }
                 lines[++n] = line }
    END { if (bad) exit 1
          if (state != 0) { print file ": the last block has no end" > "/dev/stderr"; exit 1 }
          for (i = 1; i <= n; ++i) print lines[i] }' "$file"
}

# The names the message gives, "A Extended, B Double", one a line.
# (The Windows programs end their lines with CR LF there too.)
said_names() { tr -d '\r' < "$1" | sed -n 's/.*Cancelled: [0-9]* candidates\{0,1\} finished: \(.*\)\.$/\1/p' | sed 's/, /\n/g'; }

# One run stopped by signal after delay seconds; checks what it left.
interrupt() {
  local signal="$1" status_wanted="$2" delay="$3" second="${4:-}"
  shift 4 || shift $#
  local before=0 file status=0 said="SIG$signal"
  [[ $kind != windows ]] || said="Ctrl+C"
  file=$(ls Quillomer_*_Validation_*.txt 2>/dev/null || true)
  [[ -z $file ]] || before=$(wc -l < "$file")
  # Not through a function: the signal goes to the program, not to a subshell.
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" > out.txt 2> err.txt &
  local waiter=$! pid=$!
  if [[ $kind == windows ]]; then
    # Wine starts the program as a process of its own: the one here, in this folder.
    pid=
    for _ in $(seq 1 300); do
      for entry in /proc/[0-9]*; do
        [[ $(readlink "$entry/cwd" 2>/dev/null) == "$folder" ]] || continue
        # Its own command line, not that of Wine's start.exe or this script.
        tr '\0' ' ' < "$entry/cmdline" 2> /dev/null | grep -qE '^([A-Z]:|/)[^ ]*ostravine[^ ]*\.exe ' &&
          pid=${entry#/proc/}
      done
      [[ -z $pid ]] || break
      sleep 0.05
    done
    [[ -n $pid ]] || fail "the Windows program did not start"
  fi
  sleep "$delay"
  kill -s "$signal" "$pid" 2>/dev/null || true
  if [[ -n $second ]]; then
    sleep "$second"
    kill -s "$signal" "$pid" 2>/dev/null || true
  fi
  wait "$waiter" || status=$?
  file=$(ls Quillomer_*_Validation_*.txt 2>/dev/null || true)
  [[ $status -eq $status_wanted ]] || fail "$signal after ${delay}s: exit $status, not $status_wanted: $(cat err.txt)"
  [[ -z $file ]] || last_block "$file" > block.txt || fail "$signal after ${delay}s left a torn file"
  local after=0
  [[ -z $file ]] || after=$(wc -l < "$file")
  if [[ -z $second ]]; then
    grep -q "Interrupted by $said\. Cancelled: " err.txt || fail "$signal after ${delay}s: not said: $(cat err.txt)"
    if grep -q "no candidate finished" err.txt; then
      [[ $after -eq $before ]] || fail "$signal after ${delay}s: a block without a finished candidate"
    else
      [[ $after -gt $before ]] || fail "$signal after ${delay}s: finished candidates but no block: $(cat err.txt)"
      # The block holds exactly the candidates said, in their order.
      diff <(cut -f1,2 block.txt | tr '\t' ' ') <(said_names err.txt) > /dev/null ||
        fail "$signal after ${delay}s: the block is not what was said: $(cat err.txt) / $(cat block.txt)"
    fi
  fi
}

random_delay() { awk -v s=$RANDOM -v from="$1" -v span="$2" 'BEGIN { srand(s); printf "%.2f", from + span * rand() }'; }
if [[ $kind == windows ]]; then
  # From the program's start: Wine takes a second or two before the first candidate.
  for _ in $(seq 1 "$tries"); do interrupt INT 58 "$(random_delay 0.3 6)" "" -V; done
  echo "ok"
  exit 0
fi
for _ in $(seq 1 "$tries"); do
  interrupt TERM 143 "$(random_delay 0.2 6)" "" -V --candidates=slow.S
done
interrupt INT 130 1.5 "" -V --candidates=slow.S
interrupt HUP 129 1.5 "" -V --candidates=slow.S
# A second signal soon after the first: at once, whatever it cut short, the file stays whole blocks.
interrupt TERM 143 1.5 0.05 -V --candidates=slow.S
# A -B stopped inside its interleaved schedule finishes no candidate: no block.
rm -f Quillomer_*
interrupt TERM 143 1 "" -B
[[ -z $(ls Quillomer_* 2>/dev/null) ]] || fail "an interrupted -B left a file"
grep -q "Cancelled: no candidate finished" err.txt || fail "an interrupted -B did not say so: $(cat err.txt)"
if [[ $kind == window ]]; then
  interrupt TERM 143 2 "" -platform offscreen -V --candidates=slow.S
fi
echo "ok"
