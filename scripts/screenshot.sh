#!/usr/bin/env bash
# Takes the README's picture of the window as a desktop user sees it: under
# a virtual X display with a window manager, after "Benchmark All"; or, with
# --candidates, with a hundred Double candidates loaded from a file and the
# Double group scrolled to the middle of them.
# Usage: scripts/screenshot.sh [--candidates] [OUT.png]
#        (default docs/window.png, with --candidates docs/many-candidates.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
many=0
if [[ ${1:-} == --candidates ]]; then
  many=1
  shift
fi
default_out="$root/docs/window.png"
((many)) && default_out="$root/docs/many-candidates.png"
out="$(realpath -m "${1:-$default_out}")"
"$root/scripts/install-deps.sh" gui screenshot
cmake -S "$root" -B "$root/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRAVINE_TESTS=OFF -DOSTRAVINE_BENCH=OFF > /dev/null
cmake --build "$root/build/app" -j "$(nproc)" --target ostravine > /dev/null
program="$root/build/app/src/app/ostravine"

work="$(mktemp -d)"
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2> /dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

number=91
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
export DISPLAY=":$number"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in {1..50}; do [[ -e /tmp/.X11-unix/X$number ]] && break; sleep 0.1; done
openbox > "$work/openbox.log" 2>&1 &
pids+=($!)

mkdir "$work/run"
arguments=()
if ((many)); then
  {
    echo '#include <ostravine/Candidate.h>'
    echo '    .intel_syntax noprefix'
    for i in $(seq -w 0 99); do
      echo "KERNEL_ENTRY(MySub$i""_Double)"
      echo '    fld QWORD PTR [ARG_X]; fsub QWORD PTR [ARG_Y]; fstp QWORD PTR [ARG_Z]'
      echo '    fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]; fsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]'
      echo '    fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]; ret'
      echo "KERNEL_END(MySub$i""_Double)"
    done
  } > "$work/hundred.S"
  arguments=("--candidates=$work/hundred.S")
fi
(cd "$work/run" && exec "$program" "${arguments[@]}") &
pids+=($!)
window=""
for _ in {1..100}; do
  window="$(xdotool search --name '^Ostravine for' 2> /dev/null | head -n 1 || true)"
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "screenshot: the window did not open" >&2; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y: the window's client area
if ((many)); then
  xdotool mousemove $((X + 240)) $((Y + 280))           # over the Double group
  for _ in {1..15}; do xdotool click 5; done            # the wheel, down
  sleep 0.5
  xdotool mousemove $((X + 200)) $((Y + 300))
  sleep 0.3
  xdotool click 1                                       # the item under the pointer
  xdotool mousemove $((X + 840)) $((Y + 5))
  sleep 1
  import -window "$window" -frame "$out"
  echo "$out"
  exit 0
fi
xdotool mousemove $((X + 640)) $((Y + 540)) click 1    # the middle of "Benchmark All"
for _ in {1..600}; do
  compgen -G "$work/run/*_Benchmark_*.txt" > /dev/null && break
  sleep 0.1
done
compgen -G "$work/run/*_Benchmark_*.txt" > /dev/null || { echo "screenshot: Benchmark All did not finish" >&2; exit 1; }
xdotool mousemove $((X + 840)) $((Y + 5))  # off the buttons, so none shows hovered
sleep 1
import -window "$window" -frame "$out"
echo "$out"
