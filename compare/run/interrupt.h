// Ctrl-C and SIGTERM: noted, not obeyed at once, so that a comparison can end its running
// program and keep what it finished.
#ifndef HEAPSWEEP_COMPARE_RUN_INTERRUPT_H
#define HEAPSWEEP_COMPARE_RUN_INTERRUPT_H

// Catches SIGINT and SIGTERM from now on. Returns false, with errno set, when it cannot.
bool catch_interrupts();

// The signal that asked the comparison to stop, or 0.
int interrupting_signal();

// A descriptor that becomes readable when an interrupt arrives, for poll; -1 before
// catch_interrupts.
int interrupt_descriptor();

#endif
