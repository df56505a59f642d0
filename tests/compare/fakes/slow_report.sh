#!/bin/sh
# A full report of a real heapsweep after 0.4 s, as a run of the whole sweep takes seconds.
sleep 0.4
exec cat "$HEAPSWEEP_FAKE_REPORT"
