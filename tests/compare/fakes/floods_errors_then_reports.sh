#!/bin/sh
# Writes 100000 lines to standard error, more than the companion keeps, then a full report.
yes 'error' | head -n 100000 >&2
exec cat "$HEAPSWEEP_FAKE_REPORT"
