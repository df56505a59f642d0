#!/usr/bin/env bash
# Real A/A comparisons: a heap against a variant of itself with nothing changed, COUNT times with
# seeds 1 to COUNT, through the built heapsweep-compare. Any size called "faster" or "slower" is a
# false call. Prints a Markdown table, one row per comparison (rounds, sizes judged, sizes called
# and which), then the totals, with the machine and its load average before and after.
#
# Usage: bench/real-aa.sh HEAP COUNT [OPTION]...
#   HEAP     glibc, tcmalloc, jemalloc or mimalloc: run as HEAP and as the variant HEAP2=HEAP
#   COUNT    comparisons, each with its own --seed
#   OPTION   passed on to heapsweep-compare (for example --up-to 4MiB --precision 5)
# Environment: COMPARE, the heapsweep-compare to run (default build/release/heapsweep-compare);
#   KEEP, a folder to keep each comparison's results in (KEEP/seed-N); default: removed.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: real-aa.sh HEAP COUNT [OPTION]..." >&2; exit 2; }
heap=$1 count=$2
shift 2
compare=${COMPARE:-build/release/heapsweep-compare}
[ -x "$compare" ] || { echo "real-aa: $compare is missing: build the release preset" >&2; exit 1; }
[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "real-aa: COUNT must be a positive count" >&2; exit 1; }
command -v jq >/dev/null || { echo "real-aa: jq is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
keep=${KEEP:-}
if [ -n "$keep" ]; then
  mkdir -p "$keep"
fi

echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
echo "Command: $compare --heaps $heap --variant ${heap}2=$heap --baseline $heap --seed N $*"
echo "Load average (1, 5, 15 min) before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| seed | rounds | seconds | sizes judged | called | sizes called |"
echo "|---:|---:|---:|---:|---:|:---|"
judged_total=0 called_total=0
for ((seed = 1; seed <= count; seed++)); do
  out=$work/seed-$seed
  [ -z "$keep" ] || out=$keep/seed-$seed
  start=$(date +%s%N)
  status=0
  "$compare" --heaps "$heap" --variant "${heap}2=$heap" --baseline "$heap" --seed "$seed" \
    --out "$out" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
  seconds=$(( ($(date +%s%N) - start) / 10000000 ))
  if [ "$status" -ne 0 ]; then
    echo "real-aa: seed $seed: heapsweep-compare ended with status $status:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  row=$(jq -r -f "$(dirname "$0")/aa-calls.jq" "$out/results.json")
  rounds=$(jq -r '.rounds.rounds // (.runs | map(.run) | max)' "$out/results.json")
  IFS=$'\t' read -r judged called which <<<"$row"
  judged_total=$((judged_total + judged)) called_total=$((called_total + called))
  printf '| %d | %s | %d.%02d | %d | %d | %s |\n' "$seed" "$rounds" $((seconds / 100)) \
    $((seconds % 100)) "$judged" "$called" "$which"
done
echo
echo "Called $called_total of $judged_total sizes judged."
echo "Load average (1, 5, 15 min) after: $(cut -d' ' -f1-3 /proc/loadavg)"
