#!/usr/bin/env bash
# Builds the workbench if needed and runs it in the current folder, where
# the result files are written. Arguments go to the program (-B, -V, -C).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# Without a display only the runs of -B and -V work (the program says the
# same); say so before anything is installed or built.
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]]; then
  runs_headless=0
  for argument in "$@"; do
    case "$argument" in
      [-/][BbVv] | -platform | --platform) runs_headless=1 ;;
    esac
  done
  if ((!runs_headless)); then
    echo "run.sh: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset); -B and -V run without one." >&2
    exit 1
  fi
fi

"$root/scripts/install-deps.sh" gui
cmake -S "$root" -B "$root/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRAVINE_TESTS=OFF -DOSTRAVINE_BENCH=OFF > /dev/null
cmake --build "$root/build/app" -j "$(nproc)" --target ostravine > /dev/null
exec "$root/build/app/src/app/ostravine" "$@"
