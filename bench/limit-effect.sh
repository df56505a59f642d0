#!/usr/bin/env bash
# Whether the address-space limit a capped run gets changes its cycle times: the program's own
# sweep up to LARGEST (fine_clock_sweep, CLOCK_MONOTONIC) under each of two limits, RUNS fresh
# processes each, taking turns so that a change of the machine's load reaches both alike. Prints
# each size's median cycle in ns under each limit and their ratio.
#
# Usage: bench/limit-effect.sh LIMIT_A LIMIT_B [RUNS] [LARGEST] [BUILD_DIR]
#   LIMIT_A, LIMIT_B  address-space limits in bytes (prlimit --as)
#   RUNS              runs under each (default 100); LARGEST the last size (default 4096)
#   BUILD_DIR         the bench build (default build/bench)
# Environment: HEAP_LIBRARY, a heap library preloaded into every run (LD_PRELOAD).
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: limit-effect.sh LIMIT_A LIMIT_B [RUNS] [LARGEST] [BUILD_DIR]" >&2; exit 2; }
limit_a=$1 limit_b=$2 runs=${3:-100} largest=${4:-4096} build_dir=${5:-build/bench}
fine=$build_dir/bench/fine_clock_sweep
[ -x "$fine" ] || { echo "limit-effect: $fine is missing: build the bench preset" >&2; exit 1; }
for number in "$limit_a" "$limit_b" "$runs" "$largest"; do
  [[ $number =~ ^[1-9][0-9]*$ ]] || { echo "limit-effect: $number is not a positive count" >&2; exit 1; }
done
preload=()
if [ -n "${HEAP_LIBRARY:-}" ]; then
  [ -f "$HEAP_LIBRARY" ] || { echo "limit-effect: $HEAP_LIBRARY is not a file" >&2; exit 1; }
  preload=(env "LD_PRELOAD=$HEAP_LIBRARY")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Load average (1, 5, 15 min) before: $(cut -d' ' -f1-3 /proc/loadavg)"
for ((run = 1; run <= runs; run++)); do
  for limit in "$limit_a" "$limit_b"; do
    "${preload[@]}" prlimit --as="$limit" "$fine" "$largest" >/dev/null 2>"$work/times" ||
      { echo "limit-effect: run $run under $limit failed" >&2; exit 1; }
    grep -q "^$largest " "$work/times" ||
      { echo "limit-effect: run $run under $limit did not reach $largest bytes" >&2; exit 1; }
    awk -v limit="$limit" '$1 != "refused" { print limit, $1, $2 }' "$work/times" >>"$work/all"
  done
done
echo "Load average (1, 5, 15 min) after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| size, bytes | median ns under $limit_a | median ns under $limit_b | ratio |"
echo "|---:|---:|---:|---:|"
awk '{ print $2 }' "$work/all" | sort -nu | while read -r size; do
  median_a=$(awk -v l="$limit_a" -v s="$size" '$1 == l && $2 == s { print $3 }' "$work/all" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  median_b=$(awk -v l="$limit_b" -v s="$size" '$1 == l && $2 == s { print $3 }' "$work/all" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
  awk -v s="$size" -v a="$median_a" -v b="$median_b" 'BEGIN { printf "| %d | %.0f | %.0f | %.2f |\n", s, a, b, b / a }'
done
