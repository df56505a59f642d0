#!/bin/sh
# Appends its own address-space limit, which the program it becomes inherits, to
# HEAPSWEEP_FAKE_STATE/limits, and becomes HEAPSWEEP_FAKE_PROGRAM (heapsweep). The shell's
# builtins only: no process of its own beside the run.
while read -r line; do
  case "$line" in
    "Max address space"*) echo "$line" >> "$HEAPSWEEP_FAKE_STATE/limits" ;;
  esac
done < /proc/self/limits
exec "$HEAPSWEEP_FAKE_PROGRAM"
