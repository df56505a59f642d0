#!/usr/bin/env bash
# What one fork, _exit and wait4 cost a small process, as the probe's forked block trial makes
# one in every probed run: the median and quartiles of COUNT of them, timed on CLOCK_MONOTONIC,
# in a process that optionally first preloads LIBRARY (for example the probe or a heap).
#
# Usage: bench/fork-wait-cost.sh [COUNT] [LIBRARY]
#   COUNT    forks (default 1000)
#   LIBRARY  preloaded into the timing process (LD_PRELOAD); default none
set -euo pipefail
count=${1:-1000}
library=${2:-}
[[ $count =~ ^[1-9][0-9]*$ ]] || { echo "fork-wait-cost: COUNT must be a positive count" >&2; exit 1; }
[ -z "$library" ] || [ -f "$library" ] || { echo "fork-wait-cost: $library is not a file" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/fork_wait.c" <<'EOF'
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int by_value(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  const int count = atoi(argv[1]);
  double* took = malloc(sizeof(double) * (size_t)count);
  if (took == NULL) return 1;
  for (int i = 0; i < count; i++) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child == 0) _exit(0);
    if (child < 0) { perror("fork"); return 1; }
    int status = 0;
    struct rusage usage;
    if (wait4(child, &status, 0, &usage) != child) { perror("wait4"); return 1; }
    clock_gettime(CLOCK_MONOTONIC, &end);
    took[i] = (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
  }
  qsort(took, (size_t)count, sizeof(double), by_value);
  printf("fork, _exit, wait4: median %.3f ms, quartiles %.3f-%.3f ms, min %.3f ms (%d)\n",
         took[count / 2], took[count / 4], took[3 * count / 4], took[0], count);
  return 0;
}
EOF
cc -O2 -o "$work/fork_wait" "$work/fork_wait.c"
echo "Load average (1, 5, 15 min) before: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "$library" ]; then
  LD_PRELOAD=$library "$work/fork_wait" "$count"
else
  "$work/fork_wait" "$count"
fi
echo "Load average (1, 5, 15 min) after: $(cut -d' ' -f1-3 /proc/loadavg)"
