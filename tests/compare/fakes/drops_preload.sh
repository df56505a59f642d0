#!/bin/sh
# A wrapper that drops LD_PRELOAD before it starts the real heapsweep, HEAPSWEEP_FAKE_PROGRAM.
unset LD_PRELOAD
exec "$HEAPSWEEP_FAKE_PROGRAM"
