/*
 * Lets a caller sleep until a child changes state, a pipe has something to read, an interrupt
 * arrives or a deadline passes. SIGCHLD is blocked and read from a descriptor instead, so one poll
 * covers them all. open() must succeed before wait() is used, and the destructor undoes whatever
 * open() got done.
 */
#include "compare/run/child_changes.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "compare/run/interrupt.h"

namespace {

std::string error_text(const char* call, int error_number) {
  return std::string(call) + ": " + std::strerror(error_number);
}

}  // namespace

ChildChanges::~ChildChanges() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
  if (mask_changed_) {
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
}

std::string ChildChanges::open() {
  sigset_t child_changes;
  sigemptyset(&child_changes);
  sigaddset(&child_changes, SIGCHLD);
  // pthread_sigmask returns its error; it leaves errno alone.
  if (const int failed = pthread_sigmask(SIG_BLOCK, &child_changes, &old_mask_); failed != 0) {
    return error_text("pthread_sigmask", failed);
  }
  // Set before signalfd can fail, so that the destructor restores the mask then too.
  mask_changed_ = true;
  descriptor_ = signalfd(-1, &child_changes, SFD_NONBLOCK | SFD_CLOEXEC);
  if (descriptor_ < 0) {
    return error_text("signalfd", errno);
  }
  return "";
}

Woken ChildChanges::wait(std::chrono::steady_clock::time_point deadline,
                         std::initializer_list<int> pipes) const {
  using Clock = std::chrono::steady_clock;
  // A pipe at its end is left out by the caller: poll would report its hang-up without pause.
  std::vector<pollfd> fds = {{descriptor_, POLLIN, 0}, {interrupt_descriptor(), POLLIN, 0}};
  for (const int pipe : pipes) {
    fds.push_back({pipe, POLLIN, 0});
  }
  // Rounded up: 0.4 ms left, cut to 0, would make poll return at once and the caller spin until
  // the deadline. A deadline already past gives 0, as a negative timeout would wait forever.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  const int ready =
      poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, left.count())));
  if (interrupting_signal() != 0) {
    return Woken::INTERRUPTED;
  }
  if (ready == 0 || Clock::now() >= deadline) {
    return Woken::AT_DEADLINE;
  }
  // Unread signals would wake the next poll at once. Pending SIGCHLDs merge, so one wake may stand
  // for several children.
  signalfd_siginfo drained[8];
  while (read(descriptor_, drained, sizeof drained) > 0) {
  }
  return Woken::TO_GO_ON;
}
