#!/usr/bin/env bash
# Builds the workbench if needed and runs it in the current folder, where
# the result files are written. Arguments go to the program (-B, -V, -C);
# a first argument --32 runs the 32-bit program instead.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps=gui build="$root/build/app" program=ostravine cmake_args=()
if [[ ${1:-} == --32 ]]; then
  shift
  deps=gui-i386 build="$root/build/app-i386" program=ostravine-i386
  # Read only when the folder is first configured.
  [[ -f $build/CMakeCache.txt ]] || cmake_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386.cmake")
fi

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

"$root/scripts/install-deps.sh" "$deps"
# A build folder that another user made (root, say) cannot be built in;
# say so instead of failing inside CMake.
if [[ -e $build && ! -w $build ]]; then
  echo "run.sh: $build belongs to $(stat -c %U "$build"), not to you; remove it (as its owner) and run this again." >&2
  exit 1
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRAVINE_TESTS=OFF -DOSTRAVINE_BENCH=OFF \
      "${cmake_args[@]}" > /dev/null
cmake --build "$build" -j "$(nproc)" --target ostravine > /dev/null
exec "$build/src/app/$program" "$@"
