#!/bin/sh
# Prints HEAPSWEEP_FAKE_OUTPUT as it stands, then exits with HEAPSWEEP_FAKE_STATUS (default 0).
printf '%s' "$HEAPSWEEP_FAKE_OUTPUT"
exit "${HEAPSWEEP_FAKE_STATUS:-0}"
