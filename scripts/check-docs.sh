#!/usr/bin/env bash
# Fails when the code map names a file or folder that is not in the tree,
# and names each one: a rename or a removal that left the page behind.
# Checks docs/ARCHITECTURE.md, or the Markdown files given.
#
# What counts as a name: a span in backticks outside the fenced blocks that
# is a path ending in a source file's extension (`runs/Runs.h`,
# `tests/support/TestKernels.S`, `TextLines.h`) or in a slash
# (`platform/posix/`). A path is looked for from the top of the repository
# and from src/; a bare file name anywhere among our sources. A file that
# the build writes from a template (`sysinfo/ProjectVersion.h`) counts when
# its template, the same name with .in, is there.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
(($# > 0)) || set -- docs/ARCHITECTURE.md

extension='(h|hpp|c|cpp|S|s|sh|py|cmake|txt|in|md|json|ui)'
file_pattern="^[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*\\.$extension\$"
folder_pattern='^[A-Za-z0-9_.+-]+(/[A-Za-z0-9_.+-]+)*/$'

present() {
  local name=$1 base
  for base in "" src/; do
    [[ -e $base$name || -e $base$name.in ]] && return 0
  done
  [[ $name == */* ]] && return 1
  [[ -n "$(find src tests bench scripts cmake docs -type f \( -name "$name" -o -name "$name.in" \) -print -quit)" ]]
}

missing=0
for document in "$@"; do
  if [[ ! -f $document ]]; then
    echo "$document: no such document" >&2
    missing=$((missing + 1))
    continue
  fi
  # shellcheck disable=SC2016 # the backticks are the Markdown's own
  while IFS= read -r name; do
    if [[ $name =~ $file_pattern || $name =~ $folder_pattern ]] && ! present "$name"; then
      echo "$document names \`$name\`, which is not in the tree" >&2
      missing=$((missing + 1))
    fi
  # A span may go on over a line end, so the lines are joined first.
  done < <(awk '/^[[:space:]]*```/ { fenced = !fenced; next } !fenced' "$document" | tr '\n' ' ' |
    grep -o '`[^`]*`' | tr -d '`' | sed -E 's/:[0-9]+$//' | sort -u)
done
if ((missing > 0)); then
  echo "$missing name(s) in the documents above point at nothing: rename them with the code" >&2
  exit 1
fi
