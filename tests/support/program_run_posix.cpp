/*
 * Runs a program in a forked child and collects its exit status or signal, its output and its peak
 * memory. The argument and environment arrays, the pipes and the output file are made before the
 * fork, so the child has only descriptors, signals, limits and the folder to set before execve.
 * The parent closes its write ends, calls the hook, drains the pipes to their ends and reaps the
 * child last, because a program blocked on a full pipe would never exit.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "tests/support/program_run.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
  }
}

void set_limit(int resource, std::uint64_t bytes) {
  const auto value = static_cast<rlim_t>(bytes);
  // Soft and hard limit are lowered together, so an unprivileged program cannot raise its own
  // limit again.
  const rlimit limit{value, value};
  setrlimit(resource, &limit);
}

// A new, unnamed file for the program's output, closed on exec.
int open_output_file() {
  char name[] = "/tmp/heapsweep-output-XXXXXX";
  const int fd = mkostemp(name, O_CLOEXEC);
  check(fd >= 0, "mkostemp");
  // Without a name the file lasts as long as a descriptor refers to it, so nothing stays behind in
  // /tmp.
  check(unlink(name) == 0, "unlink");
  return fd;
}

std::string contents_of(int fd) {
  std::string bytes;
  char chunk[65536];
  ssize_t got = 0;
  // The child's descriptor shares this file offset, which its writes have moved, so reading must
  // start over from 0.
  check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
  while ((got = read(fd, chunk, sizeof chunk)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  check(got == 0, "read");
  return bytes;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void exec_child(const std::string& program, const ProgramRun& run, int out_write,
                             int err_write, char** argv, char** envp) {
  // The program must make a reader-less pipe and a full file harmless by itself, whatever the
  // test inherited.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  switch (run.output) {
    case OutputTarget::CAPTURED:
    case OutputTarget::BROKEN_PIPE:
    case OutputTarget::SIZE_LIMITED_FILE:
      // The copy made by dup2 lacks the close-on-exec flag, so it survives execve while the
      // original pipe ends are closed there.
      dup2(out_write, STDOUT_FILENO);
      break;
    case OutputTarget::FULL_DEVICE: {
      const int full = open("/dev/full", O_WRONLY);
      dup2(full, STDOUT_FILENO);
      break;
    }
    case OutputTarget::CLOSED:
      close(STDOUT_FILENO);
      break;
  }
  dup2(err_write, STDERR_FILENO);
  if (run.address_space_bytes) {
    set_limit(RLIMIT_AS, *run.address_space_bytes);
  }
  if (run.stack_bytes) {
    set_limit(RLIMIT_STACK, *run.stack_bytes);
  }
  if (run.output == OutputTarget::SIZE_LIMITED_FILE) {
    set_limit(RLIMIT_FSIZE, run.file_size_limit_bytes);
  }
  if (run.file_size_bytes) {
    // An ignored signal stays ignored across execve, so a write past the limit returns EFBIG
    // instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
    set_limit(RLIMIT_FSIZE, *run.file_size_bytes);
  }
  if (!run.working_folder.empty() && chdir(run.working_folder.c_str()) != 0) {
    _exit(126);
  }
  execve(program.c_str(), argv, envp);
  // Reached when execve fails. _exit skips the exit handlers and stdio buffers copied from the
  // parent, whose contents would otherwise be written twice.
  _exit(127);
}

// The pointers lead into the strings themselves, so `strings` must outlive them and stay unchanged
// until execve. The null at the end is how execve finds the length.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

// Reads both pipes to their ends without letting either fill up and stall the program.
void drain(int out_read, int err_read, ProgramResult& result) {
  // poll skips an entry whose descriptor is negative, which is how an absent or finished pipe is
  // left out.
  pollfd fds[2] = {{out_read, POLLIN, 0}, {err_read, POLLIN, 0}};
  std::string* sinks[2] = {&result.standard_output, &result.standard_error};
  int open_count = (out_read >= 0 ? 1 : 0) + 1;
  if (out_read < 0) {
    fds[0].fd = -1;
  }
  char chunk[65536];
  while (open_count > 0) {
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, 2, -1) < 0) {
      check(errno == EINTR, "poll");
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, POLLHUP without POLLIN included, since a read of 0 bytes is
      // what marks the end of a pipe.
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

ProgramResult run_program(const std::string& program, const ProgramRun& run) {
  std::vector<std::string> argument_strings{program};
  argument_strings.insert(argument_strings.end(), run.arguments.begin(), run.arguments.end());
  std::vector<std::string> environment_strings = run.environment;
  for (char** entry = environ; !run.only_given_environment && *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    // The name keeps its '=', so an added "TZ=UTC0" replaces the inherited TZ but not TZDIR.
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
  // Closed before the fork, so even the program's first write finds no reader.
  if (run.output == OutputTarget::BROKEN_PIPE) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  const int output_file = run.output == OutputTarget::SIZE_LIMITED_FILE ? open_output_file() : -1;

  const pid_t child = fork();
  check(child >= 0, "fork");
  if (child == 0) {
    exec_child(program, run, output_file >= 0 ? output_file : out_pipe[1], err_pipe[1], argv.data(),
               envp.data());
  }
  // While the parent still held a write end, the pipes would never report their end and drain
  // would not return.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Nothing is read until the hook returns, so a program that fills a pipe stalls meanwhile.
  if (run.while_running) {
    run.while_running(child);
  }

  ProgramResult result;
  if (run.output == OutputTarget::CAPTURED) {
    drain(out_pipe[0], err_pipe[0], result);
  } else {
    if (out_pipe[0] >= 0) {
      close(out_pipe[0]);
    }
    drain(-1, err_pipe[0], result);
  }

  int status = 0;
  rusage usage{};
  check(wait4(child, &status, 0, &usage) == child, "wait4");
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  // Linux gives ru_maxrss in kilobytes.
  result.peak_resident_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024U;
  if (output_file >= 0) {
    result.standard_output = contents_of(output_file);
    close(output_file);
  }
  return result;
}
