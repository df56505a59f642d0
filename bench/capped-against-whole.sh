#!/usr/bin/env bash
# Whether a capped run measures the heap that a whole run measures: ROUNDS times in turn, so
# that a change of the machine's load reaches both alike, a comparison of HEAP capped at UP_TO
# and one of the whole sweep, RUNS runs each (--no-explain); each size's un-rounded cycles
# (cycle_ns in results.json) gathered over all their runs. Prints per size up to UP_TO the
# median cycle in ns, capped and whole, and their ratio, with the machine and its load.
#
# Usage: bench/capped-against-whole.sh HEAP [UP_TO] [ROUNDS] [RUNS] [BUILD_DIR]
#   HEAP       glibc, tcmalloc, jemalloc or mimalloc; UP_TO a size as --up-to takes it (64KiB)
#   ROUNDS     comparisons of each (default 3); RUNS runs in each (default 10)
#   BUILD_DIR  holds heapsweep-compare and heapsweep (default build/release)
# Environment: CAPPED_COMPANION, the heapsweep-compare that makes the capped runs (default the
# build's own; an earlier build's shows how its capped runs differed).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: capped-against-whole.sh HEAP [UP_TO] [ROUNDS] [RUNS] [BUILD_DIR]" >&2; exit 2; }
heap=$1 up_to=${2:-64KiB} rounds=${3:-3} runs=${4:-10} build_dir=${5:-build/release}
companion=$build_dir/heapsweep-compare
capped_companion=${CAPPED_COMPANION:-$companion}
for tool in "$companion" "$capped_companion" "$build_dir/heapsweep"; do
  [ -x "$tool" ] || { echo "capped-against-whole: $tool is missing: build it" >&2; exit 1; }
done
for number in "$rounds" "$runs"; do
  [[ $number =~ ^[1-9][0-9]*$ ]] || { echo "capped-against-whole: $number is not a positive count" >&2; exit 1; }
done
command -v jq >/dev/null || { echo "capped-against-whole: jq is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((round = 1; round <= rounds; round++)); do
  "$capped_companion" --heaps "$heap" --runs "$runs" --no-explain --up-to "$up_to" \
    --seed "$round" --program "$build_dir/heapsweep" --out "$work/capped-$round" >/dev/null 2>&1 ||
    { echo "capped-against-whole: the capped comparison $round failed" >&2; exit 1; }
  "$companion" --heaps "$heap" --runs "$runs" --no-explain --seed "$round" \
    --program "$build_dir/heapsweep" --out "$work/whole-$round" >/dev/null 2>&1 ||
    { echo "capped-against-whole: the whole comparison $round failed" >&2; exit 1; }
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
# Each size's cycles over every run of one kind, as [[size, [ns...]]...].
cycles() {
  jq -s '[.[].runs[].cycle_ns | to_entries[] | select(.value != null)]
         | group_by(.key) | map([pow(2; .[0].key), map(.value)])' "$work"/"$1"-*/results.json
}
cycles capped >"$work/capped.json"
cycles whole >"$work/whole.json"
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
echo "Load average (1, 5, 15 min): $load_before before, $load_after after"
echo "$heap: $rounds comparisons of $runs runs each, capped at $up_to and whole, in turn"
echo
echo "| size | capped median ns | whole median ns | capped / whole | runs |"
echo "|---:|---:|---:|---:|---:|"
jq -r --slurpfile whole "$work/whole.json" '
  def median: sort | .[length / 2 | floor];
  ($whole[0] | map({key: (.[0] | tostring), value: .[1]}) | from_entries) as $w
  | .[] | . as [$size, $times]
  | ($w[$size | tostring] // []) as $other
  | select($other | length > 0)
  | [$size, ($times | median | round), ($other | median | round),
     (($times | median) / ($other | median) * 100 | round / 100), ($times | length)]
  | "| " + (map(tostring) | join(" | ")) + " |"' "$work/capped.json"
