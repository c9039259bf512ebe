#!/usr/bin/env bash
# Builds the Debian package of the workbench (the programs of this machine's
# architecture) as build/ostravine_<version>_<architecture>.deb, and prints
# its path. Its dependencies are Debian's own packages, as dpkg-shlibdeps
# finds them, and those the programs start or load by name.
# Usage: scripts/package-deb.sh [BUILD-FOLDER]   (default build/deb)
# The default folder is configured here, for the package alone. A folder
# given that is configured already is taken as it is: scripts/test.sh
# passes its x86-64 build, whose programs have the package's flags, and
# so saves a third build of them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Absolute, since dpkg-shlibdeps runs in a folder of its own below.
build="$(realpath -m "${1:-$root/build/deb}")"
"$root/scripts/install-deps.sh" gui

if [[ -z ${1:-} || ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" -DCMAKE_INSTALL_PREFIX=/usr -DOSTRAVINE_TESTS=OFF \
        -DOSTRAVINE_BENCH=OFF > /dev/null
fi
cmake --build "$build" -j "$(nproc)" --target ostravine ostravine-sysinfo ostravine-results > /dev/null

project_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
version="$(cut -d. -f1-3 <<< "$project_version")-1"
architecture="$(dpkg --print-architecture)"
stage="$build/package"
rm -rf "$stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr > /dev/null
# The window program lies in the library folder, where bin/ostravine starts
# it; it is the one that links Qt, so the dependencies come from it too.
shopt -s nullglob
programs=("$stage"/usr/bin/* "$stage"/usr/libexec/ostravine/*)
shopt -u nullglob

# Debian's form: stripped programs (the version note is an allocated
# section and stays), compressed manual pages and changelog, the copyright.
strip --strip-unneeded --remove-section=.comment "${programs[@]}"
gzip -9n "$stage"/usr/share/man/man1/*.1
doc="$stage/usr/share/doc/ostravine"
install -m 644 "$root/dist/debian/copyright" "$doc/copyright"
sed "s/@VERSION@/$version/" "$root/dist/debian/changelog" | gzip -9n > "$doc/changelog.Debian.gz"
chmod -R u+rwX,go+rX,go-w "$stage"

# dpkg-shlibdeps reads a source package's control file from the folder it runs in.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/debian"
printf 'Source: ostravine\n\nPackage: ostravine\nArchitecture: any\n' > "$scratch/debian/control"
libraries="$(cd "$scratch" && dpkg-shlibdeps -O "${programs[@]}" 2> "$scratch/shlibdeps.log" | sed -n 's/^shlibs:Depends=//p')" || {
  cat "$scratch/shlibdeps.log" >&2
  exit 1
}
# Not linked, so not found above: Qt's SVG plugin draws the window's icon,
# and a candidate file is assembled with /usr/bin/gcc and /usr/bin/as.
depends="$libraries, libqt6svg6, gcc, binutils"

mkdir -p "$stage/DEBIAN"
sed -e "s/@VERSION@/$version/" -e "s/@ARCHITECTURE@/$architecture/" -e "s/@DEPENDS@/$depends/" \
    -e "s/@INSTALLED_SIZE@/$(du -sk --exclude=DEBIAN "$stage" | cut -f1)/" \
    "$root/dist/debian/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

package="$root/build/ostravine_${version}_${architecture}.deb"
mkdir -p "$root/build"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$package" > /dev/null
echo "$package"
