#!/usr/bin/env bash
# The Debian package as a user gets it: built, checked by lintian (no error)
# and desktop-file-validate, installed with apt-get, its program run from
# the install, and removed again with nothing of it left behind.
# Installing needs root; anyone else gets a message and exit 0 (skipped).
# Usage: scripts/check-deb.sh [BUILD-FOLDER]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [[ $(id -u) -ne 0 ]]; then
  echo "check-deb: skipped: installing the Debian package needs root."
  exit 0
fi
if dpkg-query -W -f='${Status}' ostravine 2>/dev/null | grep -q "install ok installed"; then
  echo "check-deb: skipped: a package ostravine is installed already, and this check would remove it."
  exit 0
fi
package="$("$root/scripts/package-deb.sh" "$@")"
fail() { echo "check-deb: $*" >&2; exit 1; }

# Errors only: a private package has no bug to close, for one.
errors="$(lintian --fail-on none "$package" 2>&1 | grep '^E: ' || true)"
[[ -z $errors ]] || fail "lintian reports errors:"$'\n'"$errors"

log="$(mktemp "${TMPDIR:-/tmp}/check-deb.XXXXXX.log")"
apt() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@" >> "$log" 2>&1 || fail "apt-get $* failed; see $log"; }
# Remove it however this check ends.
trap 'DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 purge ostravine >> "$log" 2>&1 || true' EXIT
apt install --no-install-recommends "$package"

mapfile -t files < <(dpkg-query -L ostravine)
desktop=/usr/share/applications/ostravine.desktop
[[ -f $desktop ]] || fail "no desktop entry at $desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[[ -f /usr/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "the icon \"$icon\" that the entry names is not installed"
for page in ostravine ostravine-sysinfo ostravine-results; do
  [[ -f /usr/share/man/man1/$page.1.gz && -x /usr/bin/$page ]] || fail "$page or its manual page is not installed"
done
expected="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=\([0-9]*[.][0-9]*[.][0-9]*\).*/\1/p' "${1:-$root/build/deb}/CMakeCache.txt")"
shown="$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/ostravine --version)" || fail "ostravine --version failed"
[[ $shown == "ostravine $expected "* ]] || fail "ostravine --version says \"$shown\", not version $expected"

apt purge ostravine
trap - EXIT
! dpkg-query -W -f='${Status}' ostravine 2>/dev/null | grep -q "installed" || fail "ostravine is still installed"
left=()
for file in "${files[@]}"; do
  # Folders such as /usr/bin stay for the other packages that use them.
  [[ -e $file && ! -d $file ]] && left+=("$file")
done
[[ -e /usr/share/doc/ostravine ]] && left+=(/usr/share/doc/ostravine)
((${#left[@]} == 0)) || fail "left behind after removal: ${left[*]}"
rm -f "$log"
echo "check-deb: $(basename "$package") builds, installs, runs and is removed cleanly."
