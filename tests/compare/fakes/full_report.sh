#!/bin/sh
# A full report of a real heapsweep, which the reader accepts.
exec cat "$HEAPSWEEP_FAKE_REPORT"
