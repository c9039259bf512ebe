#!/usr/bin/env bash
# Installs the Debian packages the workbench needs, only those missing.
# Usage: scripts/install-deps.sh [gui] [tests]
set -euo pipefail

packages=(build-essential cmake)
for want in "$@"; do
  case "$want" in
    gui) packages+=(qt6-base-dev libgl-dev fonts-dejavu-core) ;;
    tests) packages+=(g++-multilib googletest libbenchmark-dev qt6-base-dev libgl-dev fonts-dejavu-core) ;;
    *) echo "install-deps: unknown group '$want'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
