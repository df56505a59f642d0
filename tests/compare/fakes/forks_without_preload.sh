#!/bin/sh
# A wrapper that starts the real heapsweep, HEAPSWEEP_FAKE_PROGRAM, as a child of its own without
# LD_PRELOAD and waits for it: the wrapper itself loads the probe and ends through exit.
LD_PRELOAD= "$HEAPSWEEP_FAKE_PROGRAM"
