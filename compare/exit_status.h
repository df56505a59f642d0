// The exit statuses of heapsweep-compare beyond 0, and 128 + N for a comparison ended by signal N.
// --help lists each of them, with the rule for which failed runs make the status 1.
#ifndef HEAPSWEEP_COMPARE_EXIT_STATUS_H
#define HEAPSWEEP_COMPARE_EXIT_STATUS_H

constexpr int EXIT_FAILED = 1;  // a run, a file or a check failed
constexpr int EXIT_USAGE = 2;   // the command line or what it names is wrong
// --from of a comparison that was cut short (interrupted, or with runs that failed): every
// file is rebuilt, and marked incomplete as the earlier ones were.
constexpr int EXIT_REBUILT_INCOMPLETE = 3;
// --fail-if-slower: a heap called slower than the baseline by more than the margin, and nothing
// else wrong. Every other status above wins over it, so that a CI job reads a failed run, a
// wrong command line, an incomplete rebuild or an interruption as what it is.
constexpr int EXIT_SLOWER = 4;

#endif
