#!/usr/bin/env bash
# --help and --version of each program from outside: the text on standard
# output, nothing on standard error, exit 0, no file made, whether a display
# is named, unreachable or absent.
# Usage: information_requests.sh VERSION PROGRAM...
set -euo pipefail
version="$1"
shift
folder="$(mktemp -d)"
trap 'rm -rf "$folder"' EXIT
cd "$folder"
fail() { echo "$*" >&2; exit 1; }

for program in "$@"; do
  name="$(basename "$program")"
  for display in none unreachable offscreen; do
    case $display in
      none) environment=(-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM) ;;
      unreachable) environment=(-u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:97) ;;
      offscreen) environment=(QT_QPA_PLATFORM=offscreen) ;;
    esac
    for request in --help --version; do
      status=0
      env "${environment[@]}" "$program" "$request" > out.txt 2> err.txt < /dev/null || status=$?
      what="$name $request ($display display)"
      [[ $status -eq 0 ]] || fail "$what: exit $status: $(cat err.txt)"
      [[ ! -s err.txt ]] || fail "$what wrote on standard error: $(cat err.txt)"
      case $request in
        # A program under Wine is started through a script of another name.
        --help) grep -q "^usage: ostravine" out.txt || fail "$what: no usage: $(cat out.txt)" ;;
        --version) grep -Eqx "ostravine(-[a-z0-9]+)? ${version//./\\.} \(file version ${version//./\\.}\.[0-9]+\)" \
                     <(tr -d '\r' < out.txt) ||
                   fail "$what: not the version $version: $(cat out.txt)" ;;
      esac
      # Neither is a batch switch: nothing ran.
      [[ $(ls | grep -cv '^\(out\|err\)[.]txt$') -eq 0 ]] || fail "$what left files: $(ls)"
    done
  done
done
echo "help and version: passed for $*"
