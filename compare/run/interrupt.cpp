#include "compare/run/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t caught_signal = 0;
int wake_pipe[2] = {-1, -1};

// Every signal whose default action ends the process, but for the faults of the process itself
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS), which no clean ending follows.
const int ENDING_SIGNALS[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                              SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGPOLL, SIGPWR,  SIGSTKFLT};

void note(int signal_number) {
  if (caught_signal == 0) {
    caught_signal = signal_number;
  }
  // The byte wakes a poll that waits for the program; a full pipe means one is already there.
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
}

bool ignored_on_entry(int signal_number) {
  struct sigaction current {};
  return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

}  // namespace

bool catch_interrupts() {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  // One signal at a time: the second waits until the first is noted.
  for (const int signal_number : ENDING_SIGNALS) {
    sigaddset(&action.sa_mask, signal_number);
  }
  for (const int signal_number : ENDING_SIGNALS) {
    if (!ignored_on_entry(signal_number) && sigaction(signal_number, &action, nullptr) != 0) {
      return false;
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    return false;
  }
  // A signal blocked by whoever started the comparison would never be noted.
  sigset_t ending;
  sigemptyset(&ending);
  for (const int signal_number : ENDING_SIGNALS) {
    sigaddset(&ending, signal_number);
  }
  return sigprocmask(SIG_UNBLOCK, &ending, nullptr) == 0;
}

int interrupting_signal() {
  return caught_signal;
}

std::string signal_name(int signal_number) {
  const char* abbreviation = sigabbrev_np(signal_number);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal_number);
}

int interrupt_descriptor() {
  return wake_pipe[0];
}
