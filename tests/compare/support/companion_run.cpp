/*
 * Starts the companion program in a child process, collects what it writes and reports how it
 * ended. run_companion prepares the argument and environment arrays before the fork, since the
 * child may not allocate memory; exec_companion then sets up the child's descriptors, limits and
 * folder and replaces it with the program. The parent calls the optional hook, drains both pipes
 * until they close, and only then waits for the child, which cannot exit while it is blocked on a
 * full pipe.
 */
#include "tests/compare/support/companion_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
}

// The pointers borrow the strings' own buffers, so the strings must outlive the array and must not
// change once it is made. The closing null is how execve finds the end.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_companion(const CompanionRun& run, int out_write, int err_write, char** argv,
                                 char** envp) {
  // An ignored signal stays ignored across exec, so a test process that ignores SIGPIPE would
  // otherwise pass that on.
  std::signal(SIGPIPE, SIG_DFL);
  switch (run.output) {
    case CompanionOutput::CAPTURED:
      dup2(out_write, STDOUT_FILENO);
      break;
    case CompanionOutput::FULL_DEVICE:
      dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO);
      break;
    case CompanionOutput::CLOSED:
      close(STDOUT_FILENO);
      break;
  }
  // The pipe ends are close-on-exec, but a descriptor made by dup2 is not, so just the copy
  // survives into the program.
  dup2(err_write, STDERR_FILENO);
  if (run.file_size_limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    const auto bytes = static_cast<rlim_t>(*run.file_size_limit);
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (!run.working_folder.empty() && chdir(run.working_folder.c_str()) != 0) {
    _exit(126);
  }
  execve(argv[0], argv, envp);
  _exit(127);
}

// Reads both pipes to their ends without letting either fill up and stall the companion.
void drain(int out_read, int err_read, CompanionResult& result) {
  pollfd fds[2] = {{out_read, POLLIN, 0}, {err_read, POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  int open_count = 2;
  char chunk[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // poll skips a negative descriptor, which is how a finished pipe is retired. A hang-up also
      // sets revents, and the read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        sinks[i]->append(chunk, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

CompanionResult run_companion(const CompanionRun& run) {
  std::vector<std::string> argument_strings{HEAPSWEEP_COMPARE};
  argument_strings.insert(argument_strings.end(), run.arguments.begin(), run.arguments.end());
  // The run's variables replace the test's own of the same name.
  std::vector<std::string> environment_strings = run.environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // The name keeps its equals sign, so an added PATH=x replaces PATH=y but leaves PATHS=z alone.
    const std::string_view name = variable.substr(0, variable.find('=') + 1);
    if (std::none_of(run.environment.begin(), run.environment.end(),
                     [&](const std::string& added) { return added.rfind(name, 0) == 0; })) {
      environment_strings.emplace_back(variable);
    }
  }
  std::vector<char*> argv = pointers_to(argument_strings);
  std::vector<char*> envp = pointers_to(environment_strings);

  int out_pipe[2];
  int err_pipe[2];
  check(pipe2(out_pipe, O_CLOEXEC) == 0, "pipe");
  check(pipe2(err_pipe, O_CLOEXEC) == 0, "pipe");
  const pid_t child = fork();
  check(child >= 0, "fork");
  if (child == 0) {
    exec_companion(run, out_pipe[1], err_pipe[1], argv.data(), envp.data());
  }
  // While the parent held a write end, drain would never see the end of that pipe.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (run.while_running) {
    run.while_running(child);
  }
  CompanionResult result;
  drain(out_pipe[0], err_pipe[0], result);
  int status = 0;
  check(waitpid(child, &status, 0) == child, "waitpid");
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}
