#!/usr/bin/env bash
# Real A/A comparisons judged on their whole ticks alone: the reports of comparisons kept by
# real-aa.sh (KEEP=DIR) given back to heapsweep-compare as --report, which carry no un-rounded
# readings, so the tick verdict judges every size. Any size called "faster" or "slower" is a
# false call. Prints a Markdown table, one row per kept comparison, then the totals.
#
# Usage: bench/real-aa-ticks.sh HEAP KEPT
#   HEAP   the heap the kept comparisons ran as HEAP and as HEAP2
#   KEPT   the KEEP folder of real-aa.sh: KEPT/seed-N/reports/HEAP-RUN.txt
# Environment: COMPARE, the heapsweep-compare to run (default build/release/heapsweep-compare).
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: real-aa-ticks.sh HEAP KEPT" >&2; exit 2; }
heap=$1 kept=$2
compare=${COMPARE:-build/release/heapsweep-compare}
[ -x "$compare" ] || { echo "real-aa-ticks: $compare is missing: build the release preset" >&2; exit 1; }
[ -d "$kept" ] || { echo "real-aa-ticks: $kept is no folder" >&2; exit 1; }
command -v jq >/dev/null || { echo "real-aa-ticks: jq is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "Command: $compare --baseline $heap --report $heap=KEPT/seed-N/reports/$heap-RUN.txt ... --report ${heap}2=..."
echo
echo "| comparison | runs each | sizes judged | called | sizes called |"
echo "|:---|---:|---:|---:|:---|"
judged_total=0 called_total=0
for folder in "$kept"/seed-*/; do
  name=$(basename "$folder")
  arguments=()
  runs=0
  for report in "$folder"reports/"$heap"-[0-9]*.txt; do
    arguments+=(--report "$heap=$report")
    runs=$((runs + 1))
  done
  for report in "$folder"reports/"${heap}2"-[0-9]*.txt; do
    arguments+=(--report "${heap}2=$report")
  done
  status=0
  "$compare" --baseline "$heap" "${arguments[@]}" --out "$work/$name" \
    >"$work/stdout" 2>"$work/stderr" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "real-aa-ticks: $name: heapsweep-compare ended with status $status:" >&2
    cat "$work/stderr" >&2
    exit 1
  fi
  row=$(jq -r -f "$(dirname "$0")/aa-calls.jq" "$work/$name/results.json")
  IFS=$'\t' read -r judged called which <<<"$row"
  judged_total=$((judged_total + judged)) called_total=$((called_total + called))
  printf '| %s | %d | %d | %d | %s |\n' "$name" "$runs" "$judged" "$called" "$which"
done
echo
echo "Called $called_total of $judged_total sizes judged."
