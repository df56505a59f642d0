#!/bin/sh
# A wrapper that runs the real heapsweep, HEAPSWEEP_FAKE_PROGRAM, as a child of its own through
# env without LD_PRELOAD, and ends with its status.
env -u LD_PRELOAD "$HEAPSWEEP_FAKE_PROGRAM"
