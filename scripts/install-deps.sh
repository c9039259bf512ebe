#!/usr/bin/env bash
# Installs the Debian packages the workbench needs, only those missing, and
# for the tests the decimal-comma locale that one of them reads.
# Usage: scripts/install-deps.sh [gui] [gui-i386] [tests] [windows] [screenshot]
# The 32-bit packages come from Debian's i386 architecture, which is added
# beside amd64 when missing; no amd64 package is removed. Run as a user
# without sudo, it installs nothing and names the one command for root.
set -euo pipefail
self="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"

# FreeSans: the family nearest the widths that the window's layout was made for;
# libqt6svg6: Qt's plugin that draws the window's icon.
gui_packages=(qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev libqt6svg6 fonts-freefont-ttf fonts-dejavu-core)
i386_packages=(g++-multilib qt6-base-dev:i386 qt6-charts-dev:i386 libqt6opengl6-dev:i386 libqt6svg6:i386
               fonts-freefont-ttf fonts-dejavu-core)
# The Windows programs: MinGW-w64 with POSIX threads (std::thread needs them),
# and Wine of both widths to run their tests.
windows_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 zip)
# nlohmann-json3-dev: header-only; the timing export of every build writes its JSON with it.
packages=(build-essential cmake nlohmann-json3-dev)
want_locale=0
for want in "$@"; do
  case "$want" in
    gui) packages+=("${gui_packages[@]}") ;;
    gui-i386) packages+=("${i386_packages[@]}") ;;
    # chromium: the results page is opened in a headless browser; lintian and
    # desktop-file-utils check the Debian package; xvfb, openbox and xdotool:
    # the window is driven on a virtual desktop.
    tests) packages+=(googletest libbenchmark-dev libbenchmark-tools python3-scipy locales chromium lintian clang-format-14
                      desktop-file-utils xvfb openbox xdotool "${gui_packages[@]}" "${i386_packages[@]}"
                      libbenchmark-dev:i386)
           want_locale=1 ;;
    windows) packages+=("${windows_packages[@]}") ;;
    screenshot) packages+=(xvfb openbox xdotool imagemagick) ;;
    *) echo "install-deps: unknown group '$want'" >&2; exit 2 ;;
  esac
done

# Installed for the architecture it is needed for: an unqualified name means
# this machine's own, and the i386 copy of a package does not stand in for it
# (nor the other way round). Architecture-independent packages count for both.
native="$(dpkg --print-architecture)"
installed() {
  local name="${1%%:*}" arch="$native"
  [[ $1 == *:* ]] && arch="${1##*:}"
  dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null |
    grep -Eq "^($arch|all) install ok installed$"
}

declare -A seen=()
missing=()
for p in "${packages[@]}"; do
  [[ -n ${seen[$p]:-} ]] && continue
  seen[$p]=1
  installed "$p" || missing+=("$p")
done
locale_missing=0
if ((want_locale)) && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  locale_missing=1
fi
((${#missing[@]} || locale_missing)) || exit 0

# As root directly, otherwise through sudo. A user without sudo gets the one
# command that root runs; it installs packages only, so the build stays the
# user's (a build run as root would leave root's files in the user's folders).
if [[ $(id -u) -eq 0 ]]; then
  as_root() { "$@"; }
elif command -v sudo > /dev/null; then
  as_root() { sudo "$@"; }
else
  what="the packages ${missing[*]}"
  ((${#missing[@]})) || what="the locale de_DE.UTF-8"
  echo "install-deps: $what must be installed first, which needs root, and there is no sudo here." >&2
  echo "install-deps: as root, run this (it installs them and nothing else), then run your command again as yourself:" >&2
  command="$(printf '%q ' "$self" "$@")"
  printf '\n    %s\n\n' "${command% }" >&2
  exit 1
fi

# Quiet unless it fails; then the log says why.
log="$(mktemp "${TMPDIR:-/tmp}/ostravine-install-deps.XXXXXX.log")"
quietly() {
  if ! "$@" >> "$log" 2>&1; then
    local what="$*"
    tail -n 20 "$log" >&2
    echo "install-deps: \"${what#as_root }\" failed; its whole output is in $log" >&2
    exit 1
  fi
}

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    quietly as_root dpkg --add-architecture i386
  fi
  quietly as_root apt-get update -q
  quietly as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The locale tests compare against de_DE.UTF-8; generated the Debian way so
# that a later locale-gen keeps it.
if ((locale_missing)) && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    quietly as_root sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | quietly as_root tee -a /etc/locale.gen
  fi
  quietly as_root locale-gen
fi
rm -f "$log"
