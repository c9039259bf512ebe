#!/usr/bin/env bash
# A headless -B under address-space limits (ulimit -v): each ends within the
# time allowed with exit 0, or with exit 1 and a message on standard error;
# never an abort, a fault or a hang.
# Usage: memory_limits.sh PROGRAM [LIMIT_KIB...]
#   Without limits: every limit from 64 MiB to 2 GiB in steps of 8 MiB, the
#   full sweep (OSTRAVINE_LIMIT_JOBS runs at once, 4 by default).
#   OSTRAVINE_LIMIT_SECONDS is the time allowed (30 by default); on a
#   loaded machine a run takes longer, and only a hang is a fault.
# Prints one line per limit: the limit in KiB, the exit code, the seconds.
set -uo pipefail
program="$(realpath "$1")"
shift
limits=("$@")
if ((${#limits[@]} == 0)); then
  for ((mib = 64; mib <= 2048; mib += 8)); do limits+=($((mib * 1024))); done
fi
jobs="${OSTRAVINE_LIMIT_JOBS:-4}"
allowed="${OSTRAVINE_LIMIT_SECONDS:-30}"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT

one() {
  local limit="$1" here="$folder/$1" status start
  mkdir "$here"
  start=$SECONDS
  (
    cd "$here" || exit 99
    ulimit -v "$limit" || exit 99
    # timeout's own exit (124) marks a hang; a signal gives 128 and its number.
    exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout -k 5 "$allowed" "$program" -B
  ) > "$here/out" 2> "$here/err" < /dev/null
  status=$?
  local verdict=ok
  if ((status == 1)); then
    [[ -s $here/err ]] || verdict="exit 1 without a message"
  elif ((status != 0)); then
    verdict="exit $status: $(head -c 300 "$here/err" | tr '\n' ' ')"
  fi
  echo "$limit $status $((SECONDS - start)) $verdict"
}

running=0
for limit in "${limits[@]}"; do
  one "$limit" > "$folder/$limit.line" &
  if ((++running >= jobs)); then
    wait -n
    ((running--))
  fi
done
wait

failed=0
for limit in "${limits[@]}"; do
  read -r kib status seconds verdict < "$folder/$limit.line"
  echo "$kib KiB: exit $status in $seconds s${verdict:+ ($verdict)}" | sed 's/ (ok)$//'
  [[ $verdict == ok ]] || failed=1
done
exit $failed
