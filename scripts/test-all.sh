#!/usr/bin/env bash
# Checks how the installers reach root, installs what the tests need, then runs every check:
# the format and lint checks, the benchmarks' build (built, not run), the release artefacts,
# and the test suites of the native optimized build, the 32-bit Linux build, the 32-bit
# Windows build under Wine and the build under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/check-installers.sh
# Without root or a usable sudo, the installers ask for both of them to be run as root.
export HEAPSWEEP_ROOT_COMMAND="$PWD/scripts/install-test-deps.sh && $PWD/scripts/install-cross-deps.sh"
scripts/install-test-deps.sh
scripts/install-cross-deps.sh

# As many tests at once as there are cores this process may use (nproc follows taskset):
# the tests that take gigabytes of memory are marked RUN_SERIAL and run alone whatever this is.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

build() {
  echo "=== $1: build"
  cmake --preset "$1"
  cmake --build --preset "$1"
}

for preset in release bench linux-i386 windows-i686 asan; do
  build "$preset"
done
scripts/check-style.sh build/release
scripts/check-packages.sh
scripts/prepare-wine.sh

for preset in release linux-i386 windows-i686 asan; do
  echo "=== $preset: test"
  ctest --preset "$preset"
done
