// The exit statuses of heapsweep-compare beyond 0, and 128 + N for a comparison ended by signal N.
#ifndef HEAPSWEEP_COMPARE_EXIT_STATUS_H
#define HEAPSWEEP_COMPARE_EXIT_STATUS_H

constexpr int EXIT_FAILED = 1;  // a run, a file or a check failed
constexpr int EXIT_USAGE = 2;   // the command line or what it names is wrong

#endif
