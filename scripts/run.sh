#!/usr/bin/env bash
# Builds the workbench if needed and runs it in the current folder, where
# the result files are written. Arguments go to the program (-B, -V, -C).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" gui
cmake -S "$root" -B "$root/build/app" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTRAVINE_TESTS=OFF -DOSTRAVINE_BENCH=OFF > /dev/null
cmake --build "$root/build/app" -j "$(nproc)" --target ostravine > /dev/null
exec "$root/build/app/src/app/ostravine" "$@"
