#!/bin/sh
# Writes a saved report as heapsweep would: the slower one ($HEAPSWEEP_FAKE_SLOWER_REPORT)
# where the run's heap sets HEAPSWEEP_FAKE_SLOWER=1 (a --variant), else $HEAPSWEEP_FAKE_REPORT.
# The run numbered $HEAPSWEEP_FAKE_FAIL_AT (counted over every heap) writes its report and
# then exits 3, a failed run; the one numbered $HEAPSWEEP_FAKE_BLOCK_AT tells the test its pid
# through the FIFO HEAPSWEEP_FAKE_STATE/running and waits to be ended.
count_file="$HEAPSWEEP_FAKE_STATE/runs-started"
count=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$count_file"
report="$HEAPSWEEP_FAKE_REPORT"
if [ "${HEAPSWEEP_FAKE_SLOWER:-0}" = 1 ]; then
  report="$HEAPSWEEP_FAKE_SLOWER_REPORT"
fi
if [ "$count" -eq "${HEAPSWEEP_FAKE_BLOCK_AT:-0}" ]; then
  echo "$$" > "$HEAPSWEEP_FAKE_STATE/running"
  while :; do
    sleep 1
  done
fi
cat "$report" || exit 1
if [ "$count" -eq "${HEAPSWEEP_FAKE_FAIL_AT:-0}" ]; then
  exit 3
fi
