#!/bin/sh
# Plants a symlink where runs.csv will go, pointing at a file of the user's.
ln -s "$HEAPSWEEP_FAKE_STATE/precious.txt" "$HEAPSWEEP_FAKE_OUT/runs.csv"
exec cat "$HEAPSWEEP_FAKE_REPORT"
