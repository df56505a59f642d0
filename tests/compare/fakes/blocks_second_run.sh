#!/bin/sh
# The first run writes a full report; the second starts a child, tells the test its pid through
# the FIFO HEAPSWEEP_FAKE_STATE/running, and waits for it.
count_file="$HEAPSWEEP_FAKE_STATE/runs-started"
count=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$count_file"
if [ "$count" -eq 1 ]; then
  exec cat "$HEAPSWEEP_FAKE_REPORT"
fi
sleep 30 &
echo "$!" > "$HEAPSWEEP_FAKE_STATE/running"
wait
