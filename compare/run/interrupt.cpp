#include "compare/run/interrupt.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace {

volatile std::sig_atomic_t caught_signal = 0;
int wake_pipe[2] = {-1, -1};

void note(int signal_number) {
  if (caught_signal == 0) {
    caught_signal = signal_number;
  }
  // The byte wakes a poll that waits for the program; a full pipe means one is already there.
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = write(wake_pipe[1], &byte, 1);
}

}  // namespace

bool catch_interrupts() {
  if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    return false;
  }
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGINT, &action, nullptr) == 0 && sigaction(SIGTERM, &action, nullptr) == 0;
}

int interrupting_signal() {
  return caught_signal;
}

int interrupt_descriptor() {
  return wake_pipe[0];
}
