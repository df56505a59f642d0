#!/bin/sh
# Says on standard error in every run what tcmalloc says when refused under a limit, and in its
# fourth run something more, then writes a full report. It counts its runs in
# $HEAPSWEEP_FAKE_STATE/runs-said.
count_file="$HEAPSWEEP_FAKE_STATE/runs-said"
count=$(($(cat "$count_file" 2>/dev/null || echo 0) + 1))
echo "$count" >"$count_file"
echo 'src/central_freelist.cc:330] tcmalloc: allocation failed 8192' >&2
if [ "$count" -eq 4 ]; then
  echo 'something new' >&2
fi
exec cat "$HEAPSWEEP_FAKE_REPORT"
