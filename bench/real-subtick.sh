#!/usr/bin/env bash
# The sub-tick truth check, from a comparison's own runs: for each heap and each block size from
# FROM to TO bytes, the mean of the report's whole-millisecond ticks (a size line without a time
# is 0 ticks) with its 95% interval, beside the mean of the same runs' un-rounded cycles
# (results.json's cycle_ns) in ms, and the 95% interval of the mean of their difference, run by
# run. A tick clock read at a random phase is unbiased, so that interval should hold 0.
#
# Usage: bench/real-subtick.sh RESULTS_DIR [FROM] [TO]
#   RESULTS_DIR  a folder written by heapsweep-compare (results.json, format 3 or later)
#   FROM, TO     block sizes in bytes (default 65536 and 8388608)
# Only runs with a cycle time at the size are counted; each row says how many.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: real-subtick.sh RESULTS_DIR [FROM] [TO]" >&2; exit 2; }
results=$1/results.json
from=${2:-65536} to=${3:-8388608}
[ -f "$results" ] || { echo "real-subtick: $results is missing" >&2; exit 1; }
command -v jq >/dev/null || { echo "real-subtick: jq is missing" >&2; exit 1; }

echo "| size | heap | runs | mean ticks (95% CI) | mean cycle ms | difference, ms (95% CI) | holds 0 |"
echo "|---:|:---|---:|---:|---:|---:|:---|"
# One line per heap, size and run: "HEAP SIZE TICKS CYCLE_NS", in heap then size order.
jq -r --argjson from "$from" --argjson to "$to" '
  .runs[] | select(.failure == null) as $run
  | range(0; $run.lines | length) as $i
  | $run.lines[$i] as $line
  | select($line.block_size >= $from and $line.block_size <= $to)
  | select($run.cycle_ns[$i] != null)
  | [$run.heap, $line.block_size, ($line.ticks // 0), $run.cycle_ns[$i]] | @tsv' "$results" |
  sort -k1,1 -k2,2n -s |
  awk -F'\t' '
    # Student t at 0.975 by the Cornish-Fisher expansion, close enough from 30 degrees of freedom.
    function t975(df,   z) { z = 1.959964; return z + (z ^ 3 + z) / (4 * df) + (5 * z ^ 5 + 16 * z ^ 3 + 3 * z) / (96 * df ^ 2) }
    function label(bytes) {
      if (bytes >= 1048576) return bytes / 1048576 " MiB"
      return bytes / 1024 " KiB"
    }
    function flush(   n, mt, mc, md, vt, vd, ht, hd, holds) {
      n = count
      if (n < 2) return
      mt = st / n; mc = sc / n; md = sd / n
      vt = (stt - n * mt * mt) / (n - 1); vd = (sdd - n * md * md) / (n - 1)
      if (vt < 0) vt = 0
      if (vd < 0) vd = 0
      ht = t975(n - 1) * sqrt(vt / n); hd = t975(n - 1) * sqrt(vd / n)
      holds = (md - hd <= 0 && md + hd >= 0) ? "yes" : "no"
      printf "| %s | %s | %d | %.3f (%.3f to %.3f) | %.3f | %+.3f (%+.3f to %+.3f) | %s |\n",
        label(size), heap, n, mt, mt - ht, mt + ht, mc, md, md - hd, md + hd, holds
    }
    {
      if ($1 != heap || $2 != size) { flush(); heap = $1; size = $2; count = st = stt = sc = sd = sdd = 0 }
      ticks = $3; cycle = $4 / 1e6; d = ticks - cycle
      count++; st += ticks; stt += ticks * ticks; sc += cycle; sd += d; sdd += d * d
    }
    END { flush() }'
