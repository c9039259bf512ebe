#!/usr/bin/env bash
# Builds the Windows programs, 64-bit and 32-bit, without their tests, and
# packs them with a short text on how to run them into one zip.
# Usage: scripts/package-windows.sh [output.zip]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh windows
version="$(sed -n 's/^project(Ostravine VERSION \([0-9]*\.[0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)"
output="$(realpath -m "${1:-build/Ostravine-$version-windows.zip}")"
jobs="$(nproc)"

stage="build/package/Ostravine-$version-windows"
rm -rf "$stage"
mkdir -p "$stage/64-bit" "$stage/32-bit" "$stage/include/ostravine"
# What a kernel author builds a candidate DLL against.
cp src/kernels/public/ostravine/Candidate.h src/kernels/public/ostravine/ExampleCandidate.S "$stage/include/ostravine/"
for windows in 64:mingw-x86-64 32:mingw-i686; do
  bits="${windows%%:*}"
  folder="build/package/win$bits"
  toolchain=()
  [[ -f $folder/CMakeCache.txt ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/${windows##*:}.cmake")
  cmake -S . -B "$folder" -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
        -DOSTRAVINE_GUI=OFF -DOSTRAVINE_BENCH=OFF -DOSTRAVINE_TESTS=OFF
  cmake --build "$folder" -j "$jobs" --target ostravine ostravine-sysinfo
  cp "$folder"/src/app/ostravine*.exe "$folder"/src/tools/ostravine-sysinfo.exe "$stage/$bits-bit/"
done
# Windows readers expect CR LF.
sed 's/$/\r/' scripts/windows-how-to.txt > "$stage/HOW-TO-RUN.txt"
rm -f "$output"
(cd build/package && zip -q -r -X "$output" "Ostravine-$version-windows")
echo "$output"
