#!/usr/bin/env bash
# The cost of one run of heapsweep capped at 64 KiB, as heapsweep-compare starts it (bench/
# capped_run.cpp), beside /bin/true and a program that takes one block under the same heap,
# started by the same runner. Prints a
# Markdown table of the median wall time of each over REPETITIONS repetitions, interleaved at
# random so that a change of the machine's load reaches them alike, with the machine and its
# load average before and after. A benchmark that ended with an error (a run that did not start,
# failed, wrote on standard error or failed its proof) stops it with the errors and status 1.
#
# Usage: bench/capped-run-table.sh [BUILD_DIR] [REPETITIONS]
#   BUILD_DIR    the bench build (default build/bench), which holds capped_run and heapsweep
#   REPETITIONS  repetitions of each benchmark (default 10), each of at least 0.5 s of runs
set -euo pipefail
build_dir=${1:-build/bench}
repetitions=${2:-10}
benchmark=$build_dir/capped_run
[ -x "$benchmark" ] || { echo "capped-run-table: $benchmark is missing: build the bench preset" >&2; exit 1; }
[[ $repetitions =~ ^[1-9][0-9]*$ ]] || { echo "capped-run-table: REPETITIONS must be a positive count" >&2; exit 1; }
command -v jq >/dev/null || { echo "capped-run-table: jq is missing" >&2; exit 1; }
results=$(mktemp)
trap 'rm -f "$results"' EXIT
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"$benchmark" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.5 --benchmark_format=json --benchmark_out="$results" \
  --benchmark_out_format=json >/dev/null
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
# A benchmark that ended with an error is in the JSON with a real_time of 0: its row would read
# as a run that cost nothing.
errors=$(jq -r '[.benchmarks[] | select(.error_occurred == true)
                 | "\(.run_name // .name): \(.error_message)"] | unique | .[]' "$results")
if [ -n "$errors" ]; then
  echo "capped-run-table: benchmarks that ended with an error, so no table:" >&2
  printf '%s\n' "$errors" >&2
  exit 1
fi
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(uname -sr)"
echo "Load average (1, 5, 15 min): $load_before before, $load_after after; $repetitions repetitions"
echo
echo "| run | median ms | min ms | max ms | x /bin/true | block refused, KiB |"
echo "|:---|---:|---:|---:|---:|---:|"
jq -r '
  [.benchmarks[] | select(.run_type == "iteration")] | group_by(.run_name) as $groups
  | ($groups | map({name: .[0].run_name, times: (map(.real_time) | sort)})) as $rows
  | ($rows[] | select(.name | startswith("/bin/true")) | .times[(.times | length) / 2 | floor])
    as $floor
  | $groups[] as $group
  | ($group | map(.real_time) | sort) as $times
  | ($times[($times | length) / 2 | floor]) as $median
  | [($group[0].run_name | sub("/real_time$"; "")),
     ($median | . * 100 | round / 100),
     ($times[0] | . * 100 | round / 100),
     ($times[-1] | . * 100 | round / 100),
     ($median / $floor | . * 100 | round / 100),
     ($group[0].refused_KiB // "" | tostring)]
  | "| " + (map(tostring) | join(" | ")) + " |"' "$results"
