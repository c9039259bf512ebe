#!/usr/bin/env bash
# Builds and tests both builds, x86-64 and 32-bit x86, each with the window
# (its tests on the offscreen platform) and the bench programs, and the two
# Windows programs with their suites under Wine, then the Debian package
# (built, installed, checked, removed; as root only, else it says it skipped).
# Installs what it needs on a Debian 12 machine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install-deps.sh tests windows
# Every source of ours laid out as .clang-format says; a change of layout
# fails here, before anything is built.
scripts/check-format.sh
# Every file and folder the code map names is in the tree.
scripts/check-docs.sh
jobs="$(nproc)"

# The tests need no debug information, and without it the two builds take
# a fifth less time; the code is the same -O2 code as RelWithDebInfo's. The
# tests' own code takes -O1, which compiles it a tenth faster: their time
# goes to the code under test.
optimised=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
           -DOSTRAVINE_TEST_OPTIMIZATION=-O1)
# Every build here: a warning in our own code fails it (scripts/run.sh only
# shows it), and the test programs compile as unity builds, a fifth faster.
common=(-DOSTRAVINE_WERROR=ON -DOSTRAVINE_UNITY_TESTS=ON)
cmake -S . -B build/x86-64 "${optimised[@]}" "${common[@]}"
cmake --build build/x86-64 -j "$jobs"
# CMake reads a toolchain file only when it first configures a folder, and
# warns that one given again went unused.
i386_toolchain=()
[[ -f build/i386/CMakeCache.txt ]] || i386_toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake)
cmake -S . -B build/i386 "${optimised[@]}" "${common[@]}" "${i386_toolchain[@]}" \
      -DOSTRAVINE_GUI=ON -DOSTRAVINE_BENCH=ON
cmake --build build/i386 -j "$jobs"

# Everything below the window once more with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report ends its test, so the suite fails.
# The window's wiring is left out: it holds no records or raw memory, and
# its Qt build would cost a 2-core machine a third of this script's time.
# Line tables only (-g1), with which a report still names file and line,
# and the tests' own code at -O0: together they halve this build's time.
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "${common[@]}" \
      -DOSTRAVINE_TEST_OPTIMIZATION=-O0 -DOSTRAVINE_GUI=OFF -DOSTRAVINE_BENCH=OFF -DOSTRAVINE_SANITIZE=ON
cmake --build build/sanitize -j "$jobs"

# Everything below the window for Windows, 64 and 32 bits, with MinGW-w64;
# the tests run under Wine, each build folder in a Wine prefix of its own,
# made before the build, whose test discovery already starts the programs.
for windows in win64:mingw-x86-64 win32:mingw-i686; do
  folder="build/${windows%%:*}"
  toolchain=()
  [[ -f $folder/CMakeCache.txt ]] || toolchain=(-DCMAKE_TOOLCHAIN_FILE="cmake/${windows##*:}.cmake")
  cmake -S . -B "$folder" "${optimised[@]}" "${common[@]}" "${toolchain[@]}" -DOSTRAVINE_GUI=OFF -DOSTRAVINE_BENCH=OFF
  # Wine's first start writes menu entries into the home folder: wine-run.sh
  # gives it the build folder's test home.
  [[ -f $folder/wine-prefix/system.reg ]] || "$folder/wine-run.sh" wineboot --init
  cmake --build "$folder" -j "$jobs"
done

# ctest's console says only "***Skipped"; each skip's reason follows the
# build's tests here ("skipped: <test>: <reason>").
run_tests() {
  local folder="$1" failed=0
  shift
  ctest --test-dir "$folder" --output-on-failure -j "$jobs" "$@" || failed=1
  scripts/print-skips.sh "$folder"
  return $failed
}

status=0
echo "== x86-64 =="
run_tests build/x86-64 || status=1
echo "== i386 =="
run_tests build/i386 || status=1
echo "== x86-64 with sanitizers =="
# Left out: the full Extended validations, which take 20 to 40 times as long
# here, and the file-loaded twins of every wrong Double and Single kernel;
# their code runs in the shorter tests.
slow='ValidationTest[.](EveryShippedCandidateIsValidatedWithEveryCall|EachWrongCandidateIsCaughtUnderOtherSettingsToo|EachTestOfTheSequenceRunsByItsName)<ostravine::ExtendedPrecision>|WrongCandidates[.](EachIsFailedByTheTestMeantForItAndLeavesTheNextVerdictAlone|UnusualButCorrectCandidatesPass|AFaultInsideControlWordTestPutsTheSavedItemsBack)<ostravine::ExtendedPrecision>|RunsTest[.]ValidateAllCancelledDuringItsFirstCandidateKeepsThatLineInReportAndFile|WrongCandidatesFromAFile[.]DoubleAndSingleGetTheVerdictsAndReasonsOfTheCompiledIn'
ASAN_OPTIONS=detect_leaks=0 \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$root/scripts/ubsan-suppressions.txt" \
  run_tests build/sanitize -E "$slow" || status=1
for windows in win64 win32; do
  echo "== Windows $windows under Wine =="
  run_tests "build/$windows" || scripts/rerun-exit-crashes.sh "build/$windows" || status=1
done
echo "== Debian package =="
scripts/check-deb.sh build/x86-64 || status=1
exit $status
