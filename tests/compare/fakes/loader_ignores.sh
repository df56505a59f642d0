#!/bin/sh
# What a run looks like when the loader ignores LD_PRELOAD: its message, then a report made
# under the C library's own heap.
echo "ERROR: ld.so: object '$LD_PRELOAD' from LD_PRELOAD cannot be preloaded (fake): ignored." >&2
exec cat "$HEAPSWEEP_FAKE_REPORT"
