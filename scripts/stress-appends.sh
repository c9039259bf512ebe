#!/usr/bin/env bash
# The long form of the appends test: 10,000 appends through names of one
# file in two folders, one writer failing at a file-size limit; no block may
# be lost or torn. Usage: scripts/stress-appends.sh [BUILD_FOLDER] [APPENDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/x86-64}"
OSTRAVINE_APPENDS="${2:-10000}" "$build/tests/platform/platform_test" \
  --gtest_filter='AtomicFileTest.AppendsThroughNamesInTwoFoldersWithAFailingWriterLoseAndTearNothing'
