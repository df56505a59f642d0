#!/bin/sh
# Leaves in HEAPSWEEP_FAKE_STATE/raw-environment-N (N counting its runs) the environment it was
# started with, as the kernel handed it over (/proc/PID/environ: every entry, a name given twice
# included), then prints a full report.
n=1
while [ -e "$HEAPSWEEP_FAKE_STATE/raw-environment-$n" ]; do n=$((n + 1)); done
tr '\0' '\n' < "/proc/$$/environ" > "$HEAPSWEEP_FAKE_STATE/raw-environment-$n"
exec cat "$HEAPSWEEP_FAKE_REPORT"
