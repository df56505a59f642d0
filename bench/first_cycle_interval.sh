#!/usr/bin/env bash
# The interval that heapsweep's 1-byte cycle stamps, in nanoseconds, over many fresh runs: each
# run with libcycle_stamps.so preloaded and its address space limited to 16 MiB, so that it ends
# at the first refused block a tenth of a second in (the 1-byte cycle is its first).
# Usage: bench/first_cycle_interval.sh [BUILD_DIR] [RUNS] [HEAPSWEEP]
#   default build/bench, 300 runs, BUILD_DIR/heapsweep
set -euo pipefail
build_dir=${1:-build/bench}
runs=${2:-300}
heapsweep=${3:-$build_dir/heapsweep}
stamps=$(realpath "$build_dir/bench/libcycle_stamps.so")
[ -x "$heapsweep" ] || { echo "first_cycle_interval: $heapsweep is missing" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "first_cycle_interval: RUNS must be a positive count" >&2; exit 1; }
lines=$(mktemp)
trap 'rm -f "$lines"' EXIT
for ((run = 1; run <= runs; run++)); do
  LD_PRELOAD=$stamps prlimit --as=16777216 "$heapsweep" 2>>"$lines" >/dev/null
done
if grep -v '^1-byte interval [0-9]* ns$' "$lines" >&2 || [ "$(wc -l <"$lines")" -ne "$runs" ]; then
  echo "first_cycle_interval: expected one interval from each of $runs runs" >&2
  exit 1
fi
awk '{ print $3 }' "$lines" | sort -n | awk '
  { v[++n] = $1; s += $1 }
  END { printf "%d runs: 1-byte interval median %d ns, mean %d ns, min %d ns, max %d ns\n", n, v[int((n + 1) / 2)], s / n, v[1], v[n] }'
