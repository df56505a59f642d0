#!/bin/sh
# Leaves the environment it was given in HEAPSWEEP_FAKE_STATE/environment-N (N counting its
# runs), then prints a full report.
n=1
while [ -e "$HEAPSWEEP_FAKE_STATE/environment-$n" ]; do n=$((n + 1)); done
env > "$HEAPSWEEP_FAKE_STATE/environment-$n"
exec cat "$HEAPSWEEP_FAKE_REPORT"
