// Every signal whose default would end the comparison, counted from the system's own list
// (Ctrl-C, SIGTERM, a hang-up, SIGUSR1, an alarm, a CPU or file-size limit, every real-time
// signal, and a fault signal sent with kill): noted, not obeyed at once, so that a comparison
// can end its running program's group and keep what it finished. A fault of the comparison
// itself ends the running group and then the comparison, as its default would. SIGPIPE is
// ignored: a closed standard output or error is a failed write, said and survived.
#ifndef HEAPSWEEP_COMPARE_RUN_INTERRUPT_H
#define HEAPSWEEP_COMPARE_RUN_INTERRUPT_H

#include <sys/types.h>

#include <string>
#include <vector>

// The signals, SIGPIPE apart, whose default action ends the process: every one from 1 to
// SIGRTMAX but those whose default ignores, stops or continues, and SIGKILL, which no process
// can catch; the C library's own (between SIGSYS and SIGRTMIN) are not offered to programs.
std::vector<int> ending_signals();

// The signals a measured program must get back at their default before exec: the ending ones
// (caught or ignored here) and SIGPIPE (ignored here). Both ways of starting a program use it.
std::vector<int> signals_to_default_in_a_program();

// Catches the ending signals from now on, except those already ignored on entry (by nohup, or
// by a shell for a background job), which stay ignored. Returns false, with errno set, when it
// cannot.
bool catch_interrupts();

// The signal that asked the comparison to stop, or 0.
int interrupting_signal();

// The process group running now (0: none), which a fault of the comparison ends before it.
void note_running_group(pid_t group);

// "SIGINT", "SIGHUP", "SIGRTMIN+2", ...
std::string signal_name(int signal_number);

// "SIGSYS (Bad system call)": the name and the system's text for it.
std::string signal_description(int signal_number);

// A descriptor that becomes readable when an interrupt arrives, for poll; -1 before
// catch_interrupts.
int interrupt_descriptor();

#endif
