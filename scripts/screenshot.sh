#!/usr/bin/env bash
# Takes the README's picture of the window as a desktop user sees it: under
# a virtual X display with a window manager, after "Benchmark All"; or, with
# --candidates, with a hundred Double candidates loaded from a file and the
# Double group scrolled to the middle of them. --screen WxH and --scale N
# give the display's size (1280x1024) and Qt's scale factor (1); --precise
# also opens the precise view after the run (Ctrl+T) and takes it, as
# OUT-precise.png, and the whole screen, as OUT-screen.png.
# Usage: scripts/screenshot.sh [--candidates] [--screen WxH] [--scale N] [--precise] [OUT.png]
#        (default docs/window.png, with --candidates docs/many-candidates.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
many=0
screen=1280x1024
scale=1
precise=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --candidates) many=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --precise) precise=1; shift ;;
    *) break ;;
  esac
done
[[ $screen =~ ^[0-9]+x[0-9]+$ && $scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "screenshot: bad --screen or --scale" >&2; exit 2; }
export QT_SCALE_FACTOR="$scale"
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
# Nothing of the picture reaches the home folder: openbox's cache, Qt's and
# the program's settings go into one of the run's own, removed with it.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_CACHE_HOME="$work/home/cache"
export XDG_DATA_HOME="$work/home/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

number=91
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
export DISPLAY=":$number"
Xvfb "$DISPLAY" -screen 0 "${screen}x24" -nolisten tcp > "$work/xvfb.log" 2>&1 &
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
# Return on "Benchmark All", which has the focus at start, wherever the
# window's size puts the button; once the window manager has started and
# can activate the window.
for _ in {1..50}; do
  xdotool windowactivate --sync "$window" 2> /dev/null && break
  sleep 0.1
done
xdotool key --window "$window" Return
for _ in {1..600}; do
  compgen -G "$work/run/*_Benchmark_*.txt" > /dev/null && break
  sleep 0.1
done
compgen -G "$work/run/*_Benchmark_*.txt" > /dev/null || { echo "screenshot: Benchmark All did not finish" >&2; exit 1; }
xdotool mousemove $((X + 5)) $((Y + 45))  # off the buttons, so none shows hovered
sleep 1
import -window "$window" -frame "$out"
echo "$out"
if ((precise)); then
  xdotool windowactivate --sync "$window" key ctrl+t 2> /dev/null
  view=""
  for _ in {1..600}; do
    view="$(xdotool search --name '^Precise view' 2> /dev/null | head -n 1 || true)"
    [[ -n $view ]] && break
    sleep 0.1
  done
  [[ -n $view ]] || { echo "screenshot: the precise view did not open" >&2; exit 1; }
  sleep 2
  import -window "$view" -frame "${out%.png}-precise.png"
  echo "${out%.png}-precise.png"
  import -window root "${out%.png}-screen.png"  # where each window lies on the screen
  echo "${out%.png}-screen.png"
fi
