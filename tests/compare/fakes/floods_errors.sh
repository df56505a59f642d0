#!/bin/sh
# Writes to standard error without end, and nothing else.
exec yes 'error' >&2
