/*
 * Spawns a program with a chosen preload and captures its standard output through a pipe, blocking
 * until it has ended. The argument and environment strings are copied and pointer arrays built
 * over the copies, then the pipe is read to its end before the child is reaped. The outcome filled
 * on the way is what describe_failure turns into words.
 */
#include "compare/runner.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::vector<std::string> environment_with_preload(const std::string& preload) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The '=' is among the 11 characters compared, so a variable such as LD_PRELOAD_EXTRA is kept.
    if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0) {
      environment.emplace_back(*entry);
    }
  }
  if (!preload.empty()) {
    environment.push_back("LD_PRELOAD=" + preload);
  }
  return environment;
}

// The pointers lead into `strings`, which must stay alive and unchanged while they are used; the
// closing null marks the end for exec.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

RunOutcome run_with_preload(const std::vector<std::string>& argv, const std::string& preload) {
  RunOutcome outcome;
  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = environment_with_preload(preload);
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);

  int output[2];
  if (pipe(output) != 0) {
    outcome.start_error = std::strerror(errno);
    return outcome;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, output[0]);
  posix_spawn_file_actions_addclose(&actions, output[1]);
  pid_t child = 0;
  // The error number is the return value here, not errno.
  const int failed = posix_spawnp(&child, argument_pointers[0], &actions, nullptr,
                                  argument_pointers.data(), environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this copy of the write end is open, the read below cannot meet end of file.
  close(output[1]);
  if (failed != 0) {
    close(output[0]);
    outcome.start_error = std::strerror(failed);
    return outcome;
  }
  outcome.started = true;

  char chunk[65536];
  for (;;) {
    const ssize_t got = read(output[0], chunk, sizeof chunk);
    if (got > 0) {
      outcome.standard_output.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(output[0]);

  // Reaped only after the reading: a child that fills the pipe blocks until it is read, so waiting
  // first could hang both.
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  return outcome;
}

std::string describe_failure(const RunOutcome& outcome) {
  if (!outcome.started) {
    return "could not be started: " + outcome.start_error;
  }
  if (outcome.exit_status) {
    return *outcome.exit_status == 0 ? ""
                                     : "exited with status " + std::to_string(*outcome.exit_status);
  }
  return "was ended by signal " + std::to_string(outcome.signal) + " (" +
         strsignal(outcome.signal) + ")";
}
