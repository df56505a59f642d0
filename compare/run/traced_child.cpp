#include "compare/run/traced_child.h"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include "compare/run/interrupt.h"

namespace {

// What the child says through its pipe before exec: a letter for the step that failed and its
// errno.
struct ChildFailure {
  char step;
  int error_number;
};

// In the forked child: only async-signal-safe calls until exec.
[[noreturn]] void become_program(const ChildStart& start, const std::vector<int>& defaulted) {
  const auto fail = [&](char step) {
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const ssize_t ignored = write(start.failures, &failure, sizeof failure);
    _exit(127);
  };
  setpgid(0, 0);
  if (dup2(start.input, STDIN_FILENO) < 0 || dup2(start.output, STDOUT_FILENO) < 0 ||
      dup2(start.errors, STDERR_FILENO) < 0 ||
      (start.kept >= 0 && fcntl(start.kept, F_SETFD, 0) < 0)) {
    fail('D');
  }
  // The comparison's own dispositions and mask (an interrupt noted, a signal ignored by nohup,
  // SIGCHLD blocked for the tracer) are not the program's.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (const int signal_number : defaulted) {
    sigaction(signal_number, &default_action, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (start.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    fail('T');
  }
  if (start.filter != nullptr && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
                                  prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, start.filter) != 0)) {
    fail('S');
  }
  execve(start.argv[0], start.argv, start.environment);
  fail('E');
  _exit(127);
}

std::string error_text(const char* call, int error_number) {
  return std::string(call) + ": " + std::strerror(error_number);
}

std::string failure_text(const ChildFailure& failure) {
  switch (failure.step) {
    case 'T':
      return error_text("ptrace(PTRACE_TRACEME)", failure.error_number);
    case 'E':
      return error_text("execve", failure.error_number);
    case 'S':
      return error_text("installing the seccomp filter", failure.error_number);
    default:
      return error_text("setting up its descriptors", failure.error_number);
  }
}

}  // namespace

pid_t start_child(const ChildStart& start) {
  // Made before fork: the child may not allocate.
  std::vector<int> defaulted = signals_to_default_in_a_program();
  defaulted.push_back(SIGCHLD);
  const pid_t child = fork();
  if (child == 0) {
    become_program(start, defaulted);
  }
  if (child > 0) {
    setpgid(child, child);  // also here, so that the group exists whichever runs first
  }
  return child;
}

std::optional<StartFailure> read_start_failure(int failures) {
  ChildFailure failure{};
  ssize_t got = 0;
  while ((got = read(failures, &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got != static_cast<ssize_t>(sizeof failure)) {
    return std::nullopt;
  }
  return StartFailure{failure.step == 'T' || failure.step == 'S', failure_text(failure)};
}
