#!/usr/bin/env bash
# A switch of ours that takes a file, given with the file apart or with no
# file, from outside: the run does not take place, the program says the form
# with "=" on standard error and exits 1, with or without a display named.
# Usage: switch_mistakes.sh PROGRAM
set -euo pipefail
program="$(realpath "$1")"
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "$*" >&2; exit 1; }

check() {
  local said="$1"
  shift
  local status=0
  env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${environment[@]}" "$program" "$@" > out.txt 2> err.txt < /dev/null ||
    status=$?
  [[ $status -eq 1 ]] || fail "$* ($display display): exit $status, not 1: $(cat err.txt)"
  grep -qF -- "$said" err.txt || fail "$* ($display display): \"$said\" not said: $(cat err.txt)"
  local made
  made=$(ls | grep -vxE 'Mine\.S|err\.txt|out\.txt' || true)
  [[ -z $made ]] || fail "$* ($display display): files made: $made"
}

touch Mine.S
for display in none unreachable; do
  case $display in
    none) environment=(-u DISPLAY) ;;
    unreachable) environment=(DISPLAY=:97) ;;
  esac
  check "--candidates=Mine.S" --candidates Mine.S -V
  check "--candidates=FILE" -B --candidates
  check "--export-json=exported.json" -B --export-json exported.json
  check "--export-csv=FILE" -V --export-csv=
done
echo "ok"
