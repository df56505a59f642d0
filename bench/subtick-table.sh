#!/usr/bin/env bash
# The sub-tick table: for each block size from 64 KiB to 8 MiB, the mean of heapsweep's whole-tick
# readings over many runs, with its 95% interval, beside the same cycle timed in nanoseconds by
# fine_clock_sweep (the program's own sweep driver and start-up, on CLOCK_MONOTONIC).
#
# Every run is a fresh process with its address space limited (prlimit --as), so that the heap
# refuses a block soon after 8 MiB and a run takes hundredths of a second instead of seconds. Each
# heapsweep run must have completed the 8 MiB line and then been refused (its refusal line), or
# the script stops with an error. fine_clock_sweep runs twice per round: under the same limit,
# and without any limit but asking for nothing above 8 MiB; the medians of the two show whether
# the limit changes the cycles measured, as the heavy tails of a loaded machine cannot. The three kinds of run take turns, so that a change of the machine's load
# reaches them alike.
#
# Usage: bench/subtick-table.sh [BUILD_DIR] [RUNS] [LIMIT_BYTES]
#   BUILD_DIR  the bench build (default build/bench): BUILD_DIR/heapsweep, BUILD_DIR/bench/fine_clock_sweep
#   RUNS       runs of each kind (default 300)
#   LIMIT      address-space limit in bytes (default 16777216: glibc then refuses 16 MiB)
# Environment: HEAP_LIBRARY, a heap library preloaded into every run (LD_PRELOAD).
set -euo pipefail
build_dir=${1:-build/bench}
runs=${2:-300}
limit=${3:-16777216}
heapsweep=$build_dir/heapsweep
fine=$build_dir/bench/fine_clock_sweep
largest=8388608
for program in "$heapsweep" "$fine"; do
  [ -x "$program" ] || { echo "subtick-table: $program is missing: build the bench preset" >&2; exit 1; }
done
command -v prlimit >/dev/null || { echo "subtick-table: prlimit is missing (util-linux)" >&2; exit 1; }
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "subtick-table: RUNS must be a positive count" >&2; exit 1; }
[[ $limit =~ ^[1-9][0-9]*$ ]] || { echo "subtick-table: LIMIT must be a count of bytes" >&2; exit 1; }
preload=()
if [ -n "${HEAP_LIBRARY:-}" ]; then
  [ -f "$HEAP_LIBRARY" ] || { echo "subtick-table: $HEAP_LIBRARY is not a file" >&2; exit 1; }
  preload=(env "LD_PRELOAD=$HEAP_LIBRARY")
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ticks=$work/ticks fine_limited=$work/fine_limited fine_free=$work/fine_free
: >"$ticks"; : >"$fine_limited"; : >"$fine_free"

start=$(date +%s%N)
for ((run = 1; run <= runs; run++)); do
  # heapsweep: "SIZE TICKS" for each completed size (a size column alone is 0 ticks).
  report=$work/report
  status=0
  "${preload[@]}" prlimit --as="$limit" "$heapsweep" >"$report" || status=$?
  [ "$status" -eq 0 ] || { echo "subtick-table: heapsweep run $run ended with status $status" >&2; exit 1; }
  tr -d '\r' <"$report" | awk -v largest="$largest" -v run="$run" '
    /^malloc\(\)/ { refused = 1; next }
    { size = $1; got = (NF >= 3 && $3 == "CLOCKS") ? $2 + 0 : 0; last = size; lines[size] = got }
    END {
      if (!((largest) in lines) || !refused || last + 0 <= largest + 0) {
        printf "subtick-table: heapsweep run %d did not complete %d bytes and then meet a refusal\n", run, largest > "/dev/stderr"
        exit 1
      }
      for (size in lines) if (size + 0 <= largest + 0) print size, lines[size]
    }' >>"$ticks"
  for kind in limited free; do
    out=$work/fine
    if [ "$kind" = limited ]; then
      "${preload[@]}" prlimit --as="$limit" "$fine" >/dev/null 2>"$out"
      target=$fine_limited
    else
      "${preload[@]}" "$fine" "$largest" >/dev/null 2>"$out"
      target=$fine_free
    fi
    grep -q "^$largest " "$out" || { echo "subtick-table: fine_clock_sweep ($kind) run $run did not complete $largest bytes" >&2; exit 1; }
    awk -v largest="$largest" '$1 != "refused" && $1 + 0 <= largest + 0' "$out" >>"$target"
  done
done
elapsed=$(awk -v start="$start" -v end="$(date +%s%N)" 'BEGIN { printf "%.1f", (end - start) / 1e9 }')

echo "$runs runs of each kind, address space limited to $limit bytes${HEAP_LIBRARY:+, heap $HEAP_LIBRARY}; $elapsed s in all"
echo
echo "| block size | mean ticks (95% interval) | ns clock, same limit: mean ms (95% interval), sd | ticks - ms (95% interval) | ns clock median ms: same limit, no limit |"
echo "|-----------:|---------------------------|--------------------------------------------------|---------------------------|------------------------------------------|"
# Means and standard deviations per size; an interval is mean +- 1.96 sd / sqrt(n), the normal
# approximation for the mean of n independent runs (t with 299 degrees of freedom is 1.968), and
# that of the difference of the two means combines both standard errors. One tick is 1 ms, so
# the mean ticks estimate the mean ms when the difference's interval holds 0.
# The medians come from each file sorted by size and time.
sort -k1,1n -k2,2n "$fine_limited" >"$fine_limited.sorted"
sort -k1,1n -k2,2n "$fine_free" >"$fine_free.sorted"
awk -v runs="$runs" '
  FILENAME == ARGV[1] { t_n[$1]++; t_s[$1] += $2; t_q[$1] += $2 * $2; next }
  FILENAME == ARGV[2] { l_n[$1]++; l_s[$1] += $2 / 1e6; l_q[$1] += ($2 / 1e6) ^ 2; next }
  FILENAME == ARGV[3] { f_n[$1]++; f_s[$1] += $2 / 1e6; f_q[$1] += ($2 / 1e6) ^ 2; next }
  FILENAME == ARGV[4] { if (++lm_i[$1] == int((runs + 1) / 2)) l_median[$1] = $2 / 1e6; next }
  { if (++fm_i[$1] == int((runs + 1) / 2)) f_median[$1] = $2 / 1e6 }
  function sd(n, s, q) { return n > 1 ? sqrt((q - s * s / n) / (n - 1)) : 0 }
  END {
    for (size = 65536; size <= 8388608; size *= 2) {
      if (t_n[size] != runs || l_n[size] != runs || f_n[size] != runs) {
        printf "subtick-table: %d bytes has %d, %d and %d runs, expected %d of each\n", size, t_n[size], l_n[size], f_n[size], runs > "/dev/stderr"
        exit 1
      }
      mean = t_s[size] / runs
      se = sd(runs, t_s[size], t_q[size]) / sqrt(runs)
      fine_mean = l_s[size] / runs
      fine_sd = sd(runs, l_s[size], l_q[size])
      fine_se = fine_sd / sqrt(runs)
      diff = mean - fine_mean
      diff_half = 1.96 * sqrt(se * se + fine_se * fine_se)
      printf "| %10d | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f), %.3f | %+.3f (%+.3f to %+.3f) | %.3f, %.3f |\n", size, mean, mean - 1.96 * se, mean + 1.96 * se, fine_mean, fine_mean - 1.96 * fine_se, fine_mean + 1.96 * fine_se, fine_sd, diff, diff - diff_half, diff + diff_half, l_median[size], f_median[size]
    }
  }' "$ticks" "$fine_limited" "$fine_free" "$fine_limited.sorted" "$fine_free.sorted"
