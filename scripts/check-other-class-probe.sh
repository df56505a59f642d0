#!/usr/bin/env bash
# Checks that the probe of the other ELF class (heapsweep-probe-32.so in a 64-bit build) appears
# once the multilib packages are installed, in a build folder configured before they were: the
# configure check must not keep its first "no". Their absence is simulated by a compiler that
# refuses the other class while a marker file exists; removing the marker stands for
# scripts/install-cross-deps.sh. Usage: scripts/check-other-class-probe.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "check-other-class-probe: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

if [ "$(getconf LONG_BIT)" = 64 ]; then other=32; else other=64; fi
compiler=$(command -v g++) || fail "no g++"
marker="$work/multilib-missing"
cat > "$work/g++" <<WRAPPER
#!/bin/sh
# g++, as it is before the multilib packages are installed, while $marker exists.
if [ -e '$marker' ]; then
  for argument in "\$@"; do
    if [ "\$argument" = -m$other ]; then
      echo "cannot find the $other-bit C library (multilib not installed, simulated)" >&2
      exit 1
    fi
  done
fi
exec '$compiler' "\$@"
WRAPPER
chmod +x "$work/g++"

# A build the tests would not need: the probe's configure check is all that is looked at.
configure() {
  cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DHEAPSWEEP_CCACHE=OFF -DCMAKE_CXX_COMPILER="$work/g++" > "$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "configure failed"; }
}
has_probe() {
  cmake --build "$work/build" --target help | grep -q "heapsweep_probe_$other"
}

touch "$marker"
configure
if has_probe; then
  fail "the $other-bit probe was configured although the compiler cannot make $other-bit code"
fi
echo "ok     without multilib: no $other-bit probe"

rm "$marker"
configure
has_probe || fail "after the multilib packages came, configuring again gave no $other-bit probe"
cmake --build "$work/build" --target "heapsweep_probe_$other" > "$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "the $other-bit probe does not build"; }
[ -f "$work/build/heapsweep-probe-$other.so" ] || fail "no heapsweep-probe-$other.so was built"
echo "ok     with multilib, configured again: heapsweep-probe-$other.so built"
