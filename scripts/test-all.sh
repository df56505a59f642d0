#!/usr/bin/env bash
# Installs what the tests need, then runs every check: the format and lint checks, the
# benchmarks' build (built, not run), and the test suites of the optimized build and of the
# build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-deps.sh

build() {
  echo "=== $1: build"
  cmake --preset "$1"
  cmake --build --preset "$1"
}

build release
scripts/check-style.sh build/release
build bench

for preset in release asan; do
  [ "$preset" = release ] || build "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset"
done
