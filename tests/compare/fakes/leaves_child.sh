#!/bin/sh
# Writes a full report and exits, leaving a child behind that holds standard output open.
cat "$HEAPSWEEP_FAKE_REPORT"
sleep 60 &
