#!/usr/bin/env bash
# Installs the Debian packages the workbench needs, only those missing, and
# for the tests the decimal-comma locale that one of them reads.
# Usage: scripts/install-deps.sh [gui] [gui-i386] [tests] [windows] [screenshot]
# The 32-bit packages come from Debian's i386 architecture, which is added
# beside amd64 when missing; no amd64 package is removed.
set -euo pipefail

# FreeSans: the family nearest the widths that the window's layout was made for.
gui_packages=(qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev fonts-freefont-ttf fonts-dejavu-core)
i386_packages=(g++-multilib qt6-base-dev:i386 qt6-charts-dev:i386 libqt6opengl6-dev:i386 fonts-freefont-ttf
               fonts-dejavu-core)
# The Windows programs: MinGW-w64 with POSIX threads (std::thread needs them),
# and Wine of both widths to run their tests.
windows_packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 zip)
packages=(build-essential cmake)
want_locale=0
for want in "$@"; do
  case "$want" in
    gui) packages+=("${gui_packages[@]}") ;;
    gui-i386) packages+=("${i386_packages[@]}") ;;
    # chromium: the results page is opened in a headless browser.
    tests) packages+=(g++-multilib googletest libbenchmark-dev libbenchmark-tools python3-scipy locales chromium
                      "${gui_packages[@]}" "${i386_packages[@]}" libbenchmark-dev:i386); want_locale=1 ;;
    windows) packages+=("${windows_packages[@]}") ;;
    screenshot) packages+=(xvfb openbox xdotool imagemagick) ;;
    *) echo "install-deps: unknown group '$want'" >&2; exit 2 ;;
  esac
done

# As root directly; otherwise through sudo where there is one.
as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo > /dev/null; then
    sudo "$@"
  else
    echo "install-deps: \"$*\" needs root, and there is no sudo here." >&2
    echo "install-deps: run the same command again as root." >&2
    exit 1
  fi
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
  fi
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locale tests compare against de_DE.UTF-8; generated the Debian way so
# that a later locale-gen keeps it.
if ((want_locale)) && ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the locale de_DE.UTF-8"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    as_root sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen > /dev/null
  fi
  as_root locale-gen > /dev/null
fi
