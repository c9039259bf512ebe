#!/usr/bin/env bash
# Fails when a C++ source of ours is not laid out as .clang-format says;
# with --apply, lays them out so. The public header for kernel authors is
# left as written: the program carries its text.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format="$(command -v clang-format-14 || command -v clang-format)"
mapfile -t files < <(git ls-files '*.cpp' '*.h' ':!:src/kernels/public/**')
if [[ ${1:-} == --apply ]]; then
  "$format" -i "${files[@]}"
else
  "$format" --dry-run --Werror "${files[@]}"
fi
