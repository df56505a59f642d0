#!/usr/bin/env bash
# Checks how the installers reach root, installs what the tests need, runs the README's quick
# start in a fresh Debian 12, then runs every check: the format and lint checks, the benchmarks'
# build (built, not run), the release artefacts, and the test suites of the native optimized
# build, the 32-bit Linux build, the 32-bit Windows build under Wine and the build under
# AddressSanitizer and UndefinedBehaviorSanitizer. Each step's time is printed as it ends and
# again in a table at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

# As many tests at once as there are cores this process may use (nproc follows taskset):
# the tests that take gigabytes of memory are marked RUN_SERIAL and run alone whatever this is.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# What the builds and clang-tidy keep between runs, where the machine keeps caches: objects
# (ccache, which CMake uses when it is installed) and the files clang-tidy found clean. Paths
# are taken relative to the checkout, so that a fresh clone finds what the last one left.
if [ "$(id -u)" -eq 0 ]; then
  cache_root=/var/cache/heapsweep
else
  cache_root=${XDG_CACHE_HOME:-$HOME/.cache}/heapsweep
fi
export CCACHE_DIR=${CCACHE_DIR:-$cache_root/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}
export HEAPSWEEP_CLANG_TIDY_CACHE=${HEAPSWEEP_CLANG_TIDY_CACHE:-$cache_root/clang-tidy}

timings=()
heartbeat=""
# step NAME COMMAND...: runs the command, then says how long it took. While it runs, a line
# every 30 s says that it still does, so that a quiet step (clang-tidy, a long test) never
# looks hung.
step() {
  local name=$1 started=$SECONDS
  shift
  echo "=== $name"
  (
    elapsed=0 sleeper=""
    # The sleep is waited for in the background, so that the end of the step (TERM) stops it
    # at once, and it is kept off standard output, so that a pipe reading this ends with it.
    trap 'kill "$sleeper" 2> /dev/null; exit 0' TERM
    while :; do
      sleep 30 > /dev/null 2>&1 &
      sleeper=$!
      wait "$sleeper" 2> /dev/null
      elapsed=$((elapsed + 30))
      echo "... $name: still running, ${elapsed} s"
    done
  ) 2> /dev/null &
  heartbeat=$!
  "$@"
  kill "$heartbeat" 2> /dev/null || true
  heartbeat=""
  timings+=("$(printf '%5d s  %s' $((SECONDS - started)) "$name")")
  echo "--- $name: $((SECONDS - started)) s"
}
print_timings() {
  local status=$?
  if [ -n "$heartbeat" ]; then
    kill "$heartbeat" 2> /dev/null || true
  fi
  if [ "${#timings[@]}" -gt 0 ]; then
    echo "=== time of each step ($SECONDS s in all)"
    printf '%s\n' "${timings[@]}"
  fi
  exit "$status"
}
trap print_timings EXIT

build() {
  cmake --preset "$1"
  cmake --build --preset "$1"
}

step "installers: how they reach root" scripts/check-installers.sh
# Without root or a usable sudo, the installers ask for both of them to be run as root.
export HEAPSWEEP_ROOT_COMMAND="$PWD/scripts/install-test-deps.sh && $PWD/scripts/install-cross-deps.sh"
step "install: test dependencies" scripts/install-test-deps.sh
step "install: cross dependencies" scripts/install-cross-deps.sh
step "quick start in a fresh Debian 12" scripts/check-fresh-debian.sh
step "configure: the 32-bit probe once multilib is there" scripts/check-other-class-probe.sh

for preset in release bench linux-i386 windows-i686 asan; do
  step "$preset: build" build "$preset"
done
step "format and lint" scripts/check-style.sh build/release
step "release artefacts" scripts/check-packages.sh
step "wine prefix" scripts/prepare-wine.sh

for preset in release linux-i386 windows-i686 asan; do
  step "$preset: test" ctest --preset "$preset"
done
