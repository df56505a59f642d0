#!/bin/sh
# Writes the first lines of a report, then ends itself with the signal HEAPSWEEP_FAKE_SIGNAL
# (a name that kill -s takes: SYS, RTMIN+2, ...).
printf '           1\r\n           2\r\n'
kill -s "$HEAPSWEEP_FAKE_SIGNAL" $$
