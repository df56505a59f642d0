#!/usr/bin/env bash
# Times the whole heapsweep run against the bare cycle (the same 32 allocations, fills and
# releases with no clock and no output) with hyperfine, and prints the ratio.
# Usage: bench/compare_with_bare_cycle.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build_dir=${1:-build/bench}
runs=${2:-20}
command -v hyperfine >/dev/null || { echo "hyperfine is missing: apt-get install hyperfine" >&2; exit 1; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT
hyperfine --warmup 2 --runs "$runs" --export-csv "$results" \
  --command-name heapsweep "$build_dir/heapsweep" \
  --command-name bare_cycle "$build_dir/bench/bare_cycle"
# CSV columns: command,mean,stddev,median,user,system,min,max
awk -F, '
  $1 == "heapsweep" { program_mean = $2; program_median = $4 }
  $1 == "bare_cycle" { bare_mean = $2; bare_median = $4 }
  END {
    printf "heapsweep   mean %.3f s  median %.3f s\n", program_mean, program_median
    printf "bare cycle  mean %.3f s  median %.3f s\n", bare_mean, bare_median
    printf "ratio of medians %.3f (goal: at most 1.05)\n", program_median / bare_median
  }' "$results"
