#!/bin/sh
# The first run writes a full report; the second tells the test its pid through the FIFO
# HEAPSWEEP_FAKE_STATE/running, waits until the test has made HEAPSWEEP_FAKE_STATE/go (after
# doing what it does to the results folder), then writes a full report too.
count_file="$HEAPSWEEP_FAKE_STATE/runs-started"
count=$(( $(cat "$count_file" 2>/dev/null || echo 0) + 1 ))
echo "$count" > "$count_file"
if [ "$count" -eq 2 ]; then
  echo "$$" > "$HEAPSWEEP_FAKE_STATE/running"
  tries=0
  while [ ! -e "$HEAPSWEEP_FAKE_STATE/go" ] && [ "$tries" -lt 400 ]; do
    sleep 0.05
    tries=$((tries + 1))
  done
fi
exec cat "$HEAPSWEEP_FAKE_REPORT"
