#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every test: the optimized build, the
# build under AddressSanitizer and UndefinedBehaviorSanitizer, the benchmarks (built, not
# run) and the format and lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-test-deps.sh

for preset in release asan; do
  echo "=== $preset: build"
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset"
done

echo "=== bench: build"
cmake --preset bench
cmake --build --preset bench

scripts/check-style.sh build/release
