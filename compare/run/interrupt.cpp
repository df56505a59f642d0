#include "compare/run/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t caught_signal = 0;
volatile std::sig_atomic_t running_group = 0;
int wake_pipe[2] = {-1, -1};

// Whose default action does not end the process; SIGKILL and SIGSTOP cannot be caught.
constexpr int NOT_ENDING[] = {SIGCHLD, SIGCONT, SIGSTOP,  SIGTSTP, SIGTTIN,
                              SIGTTOU, SIGURG,  SIGWINCH, SIGKILL, SIGPIPE};

// Raised by the process's own faults too; those are not asked for, and no clean ending follows
// them.
constexpr int FAULTS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};

template <std::size_t N>
bool is_one_of(const int (&signals)[N], int signal_number) {
  return std::find(std::begin(signals), std::end(signals), signal_number) != std::end(signals);
}

void note(int signal_number, siginfo_t* info, void* /*context*/) {
  // A positive code is the kernel's own: a real fault of this process. Its running group goes
  // first, then the default action ends the process as it would have.
  if (is_one_of(FAULTS, signal_number) && info != nullptr && info->si_code > 0) {
    if (running_group > 0) {
      kill(-running_group, SIGKILL);
    }
    signal(signal_number, SIG_DFL);
    raise(signal_number);  // delivered once this handler returns and the signal is unblocked
    return;
  }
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

std::vector<int> signals_to_default_in_a_program() {
  std::vector<int> signals = ending_signals();
  signals.push_back(SIGPIPE);
  return signals;
}

std::vector<int> ending_signals() {
  std::vector<int> signals;
  for (int signal_number = 1; signal_number <= SIGRTMAX; ++signal_number) {
    const bool reserved = signal_number > SIGSYS && signal_number < SIGRTMIN;
    if (!reserved && !is_one_of(NOT_ENDING, signal_number)) {
      signals.push_back(signal_number);
    }
  }
  return signals;
}

bool catch_interrupts() {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  const std::vector<int> ending = ending_signals();
  struct sigaction action {};
  action.sa_sigaction = note;
  action.sa_flags = SA_SIGINFO;
  // One signal at a time: the second waits until the first is noted.
  sigfillset(&action.sa_mask);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  for (const int signal_number : ending) {
    if (ignored_on_entry(signal_number)) {
      continue;
    }
    if (sigaction(signal_number, &action, nullptr) != 0) {
      return false;
    }
    sigaddset(&unblocked, signal_number);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGPIPE, &ignore, nullptr) != 0) {
    return false;
  }
  // A signal blocked by whoever started the comparison would never be noted.
  return sigprocmask(SIG_UNBLOCK, &unblocked, nullptr) == 0;
}

int interrupting_signal() {
  return caught_signal;
}

void note_running_group(pid_t group) {
  running_group = group;
}

std::string signal_name(int signal_number) {
  if (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX) {
    return signal_number == SIGRTMIN   ? "SIGRTMIN"
           : signal_number == SIGRTMAX ? "SIGRTMAX"
                                       : "SIGRTMIN+" + std::to_string(signal_number - SIGRTMIN);
  }
  const char* abbreviation = sigabbrev_np(signal_number);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "signal " + std::to_string(signal_number);
}

std::string signal_description(int signal_number) {
  const char* text = sigdescr_np(signal_number);
  // strsignal knows the real-time ones ("Real-time signal 2"), which sigdescr_np leaves out.
  return signal_name(signal_number) + " (" + (text != nullptr ? text : strsignal(signal_number)) +
         ")";
}

int interrupt_descriptor() {
  return wake_pipe[0];
}
