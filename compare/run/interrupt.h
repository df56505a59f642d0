// Every signal whose default would end the comparison (Ctrl-C, SIGTERM, a hang-up, SIGQUIT,
// SIGUSR1, an alarm, a CPU or file-size limit, ...): noted, not obeyed at once, so that a
// comparison can end its running program's group and keep what it finished. SIGPIPE is
// ignored: a closed standard output or error is a failed write, said and survived.
#ifndef HEAPSWEEP_COMPARE_RUN_INTERRUPT_H
#define HEAPSWEEP_COMPARE_RUN_INTERRUPT_H

#include <string>

// Catches the ending signals from now on, except those already ignored on entry (by nohup, or
// by a shell for a background job), which stay ignored. Returns false, with errno set, when it
// cannot.
bool catch_interrupts();

// The signal that asked the comparison to stop, or 0.
int interrupting_signal();

// "SIGINT", "SIGHUP", ...
std::string signal_name(int signal_number);

// A descriptor that becomes readable when an interrupt arrives, for poll; -1 before
// catch_interrupts.
int interrupt_descriptor();

#endif
