#!/usr/bin/env bash
# Takes the README's picture of the window as a desktop user sees it: under
# a virtual X display with a window manager, after "Benchmark All"; or, with
# --candidates, with a hundred Double candidates loaded from a file and the
# Double group scrolled to the middle of them. --screen WxH and --scale N
# give the display's size (1280x1024) and Qt's scale factor (1); --precise
# also opens the precise view after the run (Ctrl+T) and takes it, as
# OUT-precise.png, and the whole screen, as OUT-screen.png; with
# --candidates the run and the view take in the hundred candidates.
# --during takes the window while "Benchmark All" runs and then cancels it.
# --display N or N-M: the X display numbers to try (default from 91 up);
# JOBS: the build's parallel jobs (default all processors).
# Usage: scripts/screenshot.sh [--candidates] [--screen WxH] [--scale N] [--precise] [--during]
#                              [--display N|N-M] [OUT.png]
#        (default docs/window.png, with --candidates docs/many-candidates.png)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
many=0
screen=1280x1024
scale=1
precise=0
during=0
displays=91-
while [[ $# -gt 0 ]]; do
  case $1 in
    --candidates) many=1; shift ;;
    --screen) screen=$2; shift 2 ;;
    --scale) scale=$2; shift 2 ;;
    --precise) precise=1; shift ;;
    --during) during=1; shift ;;
    --display) displays=$2; shift 2 ;;
    *) break ;;
  esac
done
[[ $screen =~ ^[0-9]+x[0-9]+$ && $scale =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "screenshot: bad --screen or --scale" >&2; exit 2; }
[[ $displays =~ ^([0-9]+)(-([0-9]*))?$ ]] || { echo "screenshot: bad --display" >&2; exit 2; }
first_display=${BASH_REMATCH[1]}
last_display=${BASH_REMATCH[3]:-}
[[ -n ${BASH_REMATCH[2]} ]] || last_display=$first_display
export QT_SCALE_FACTOR="$scale"
default_out="$root/docs/window.png"
((many)) && default_out="$root/docs/many-candidates.png"
out="$(realpath -m "${1:-$default_out}")"
"$root/scripts/install-deps.sh" gui screenshot
cmake -S "$root" -B "$root/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRAVINE_TESTS=OFF -DOSTRAVINE_BENCH=OFF > /dev/null
cmake --build "$root/build/app" -j "${JOBS:-$(nproc)}" --target ostravine > /dev/null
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

number=$first_display
while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
[[ -z $last_display || $number -le $last_display ]] || { echo "screenshot: no free display in $displays" >&2; exit 1; }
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
# Settings of its own: the window remembers its place and candidate files.
(cd "$work/run" && XDG_CONFIG_HOME="$work/config" exec "$program" "${arguments[@]}") &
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
activate() {
  for _ in {1..50}; do
    xdotool windowactivate --sync "$window" 2> /dev/null && break
    sleep 0.1
  done
}
# Waits for "Benchmark All" to write its file, at most $1 tenths of a second.
await_benchmark() {
  for ((i = 0; i < $1; i++)); do
    compgen -G "$work/run/*_Benchmark_*.txt" > /dev/null && break
    sleep 0.1
  done
  compgen -G "$work/run/*_Benchmark_*.txt" > /dev/null || { echo "screenshot: Benchmark All did not finish" >&2; exit 1; }
}
precise_view() {
  xdotool windowactivate --sync "$window" key ctrl+t 2> /dev/null
  view=""
  for _ in {1..6000}; do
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
}
if ((many && precise)); then
  # "Benchmark All" over the hundred and the shipped ones, then the view
  # of what it timed.
  activate
  xdotool key --window "$window" Return
  await_benchmark 36000
  xdotool mousemove $((X + 5)) $((Y + 45))
  sleep 1
  import -window "$window" -frame "$out"
  echo "$out"
  precise_view
  exit 0
fi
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
activate
xdotool key --window "$window" Return
if ((during)); then
  sleep 4
  xdotool mousemove $((X + 5)) $((Y + 45))
  sleep 1
  import -window "$window" -frame "$out"
  echo "$out"
  xdotool key --window "$window" Escape
  if ((precise)); then
    sleep 3
    precise_view
  fi
  exit 0
fi
await_benchmark 600
xdotool mousemove $((X + 5)) $((Y + 45))  # off the buttons, so none shows hovered
sleep 1
((during)) || { import -window "$window" -frame "$out"; echo "$out"; }
((precise)) && precise_view
exit 0
