#!/usr/bin/env bash
# A command whose standard output fails (a full device, a closed
# descriptor, a reader gone) says so on standard error and exits 1.
# Usage: broken_output.sh NAME PROGRAM [ARGUMENTS...]
set -uo pipefail
name="$1"
shift
fail() { echo "$*" >&2; exit 1; }
check() {
  local status="$1" said="$2" reason="$3"
  [[ $status -eq 1 ]] || fail "$reason: exit $status, not 1"
  [[ $said == *"$name: Cannot write standard output: $reason"* ]] || fail "$reason not said: $said"
}
said="$("$@" 2>&1 >/dev/full)"; check $? "$said" "No space left on device"
said="$("$@" 2>&1 >&-)"; check $? "$said" "Bad file descriptor"
# A pipe whose reader has gone before the command starts: a FIFO opened
# both ways, then for writing, then its reading end closed.
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
mkfifo "$folder/pipe"
exec 5<>"$folder/pipe" 6>"$folder/pipe" 5<&-
said="$("$@" 2>&1 >&6)"; check $? "$said" "Broken pipe"
echo ok
