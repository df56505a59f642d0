#include "compare/run/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>

#include "compare/run/argument_pointers.h"
#include "compare/run/environment.h"
#include "compare/run/interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

// pidfd_open(2) through syscall(2): the <sys/pidfd.h> of Debian 12's first point releases
// (libc6-dev up to 2.36-9+deb12u14, the main suite's) declares it without extern "C", so a call
// from C++ finds no definition at link time there.
int open_process_descriptor(pid_t process) {
  return static_cast<int>(syscall(SYS_pidfd_open, process, 0U));
}

std::string error_text(const char* call, int error_number) {
  return std::string(call) + ": " + std::strerror(error_number);
}

// Starts the program as the leader of a new process group, with its standard output and
// error on the write ends given and standard input on /dev/null. Returns its pid, or -1 with
// `error` set.
pid_t spawn(const RunRequest& request, int output, int errors, std::string& error) {
  std::vector<std::string> arguments = request.argv;
  std::string preload;
  for (const std::string& entry : request.preload) {
    preload += (preload.empty() ? "" : ":") + entry;
  }
  std::vector<std::string> environment =
      run_environment(inherited_environment(), preload, request.settings);
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The comparison's own dispositions (an interrupt noted, a signal ignored by nohup) are not
  // the program's.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal_number : {SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) {
    sigaddset(&defaults, signal_number);
  }
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int failed = posix_spawn(&child, argument_pointers[0], &actions, &attributes,
                                 argument_pointers.data(), environment_pointers.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    error = std::strerror(failed);
    return -1;
  }
  return child;
}

// The program's group: the program, and any child it left behind holding the pipes.
void end_group(pid_t leader) {
  kill(-leader, SIGKILL);
}

struct Stream {
  int descriptor = -1;
  std::string* sink = nullptr;
  std::size_t limit = 0;
};

enum class ReadResult { DATA, WOULD_BLOCK, END };

// Reads what `stream` has, keeping bytes up to its limit; a read error ends the stream and is
// put in `failure`.
ReadResult read_some(Stream& stream, std::string& failure, bool& overflowed) {
  char chunk[65536];
  const ssize_t got = read(stream.descriptor, chunk, sizeof chunk);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN) {
      return ReadResult::WOULD_BLOCK;
    }
    failure = error_text("read", errno);
    return ReadResult::END;
  }
  if (got == 0) {
    return ReadResult::END;
  }
  const std::size_t room = stream.limit - std::min(stream.limit, stream.sink->size());
  stream.sink->append(chunk, std::min(room, static_cast<std::size_t>(got)));
  overflowed = static_cast<std::size_t>(got) > room;
  return ReadResult::DATA;
}

// What is left in a pipe once the program has ended: read without waiting, for a child it
// left behind may hold the pipe open.
void read_rest(Stream& stream, std::string& failure) {
  if (stream.descriptor < 0) {
    return;
  }
  fcntl(stream.descriptor, F_SETFL, O_NONBLOCK);
  bool ignored = false;
  while (read_some(stream, failure, ignored) == ReadResult::DATA) {
  }
}

// Waits for the program and what it prints until it exits, its time is up, it prints too
// much or an interrupt arrives; ends its group whatever the reason.
void collect(pid_t child, int process, Stream streams[2], const RunRequest& request,
             RunOutcome& outcome) {
  const auto deadline = Clock::now() + std::chrono::seconds(request.timeout_seconds);
  for (;;) {
    pollfd fds[4] = {{streams[0].descriptor, POLLIN, 0},
                     {streams[1].descriptor, POLLIN, 0},
                     {process, POLLIN, 0},
                     {interrupt_descriptor(), POLLIN, 0}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready = poll(fds, 4, static_cast<int>(std::max<long long>(0, left.count())));
    if (ready < 0 && errno != EINTR) {
      outcome.failure = error_text("poll", errno);
      break;
    }
    if (interrupting_signal() != 0) {
      outcome.interrupted_by = interrupting_signal();
      break;
    }
    // Checked on the clock, not only when poll times out: a program that never stops writing
    // to standard error keeps poll busy.
    if (ready == 0 || Clock::now() >= deadline) {
      outcome.timed_out = true;
      break;
    }
    if (ready < 0) {
      continue;
    }
    bool stop = (fds[2].revents & POLLIN) != 0;  // the program has exited
    for (int i = 0; i < 2; ++i) {
      if (streams[i].descriptor >= 0 && fds[i].revents != 0) {
        bool overflowed = false;
        if (read_some(streams[i], outcome.failure, overflowed) == ReadResult::END) {
          close(streams[i].descriptor);
          streams[i].descriptor = -1;
        }
        stop = stop || !outcome.failure.empty();
        if (overflowed && i == 0) {
          outcome.output_overflowed = true;
          stop = true;
        }
      }
    }
    if (stop) {
      break;
    }
  }
  end_group(child);
  for (int i = 0; i < 2; ++i) {
    read_rest(streams[i], outcome.failure);
  }
}

double seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void reap(pid_t child, RunOutcome& outcome) {
  // Still readable while the process is a zombie: the name of the program it ended in.
  std::getline(std::ifstream("/proc/" + std::to_string(child) + "/comm"), outcome.final_name);
  int status = 0;
  rusage usage{};
  pid_t reaped = -1;
  while ((reaped = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  if (reaped != child) {
    outcome.failure = error_text("wait4", errno);
    return;
  }
  if (WIFEXITED(status)) {
    outcome.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
  }
  outcome.usage = {seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss,
                   usage.ru_minflt,         usage.ru_majflt,         usage.ru_nvcsw,
                   usage.ru_nivcsw};
}

}  // namespace

RunOutcome run_program(const RunRequest& request) {
  RunOutcome outcome;
  const auto started = Clock::now();
  int output[2];
  int errors[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    outcome.start_error = error_text("pipe", errno);
    return outcome;
  }
  if (pipe2(errors, O_CLOEXEC) != 0) {
    outcome.start_error = error_text("pipe", errno);
    close(output[0]);
    close(output[1]);
    return outcome;
  }
  const pid_t child = spawn(request, output[1], errors[1], outcome.start_error);
  close(output[1]);
  close(errors[1]);
  Stream streams[2] = {{output[0], &outcome.standard_output, request.output_limit},
                       {errors[0], &outcome.standard_error, request.error_limit}};
  if (child < 0) {
    close(output[0]);
    close(errors[0]);
    return outcome;
  }
  outcome.started = true;
  const int process = open_process_descriptor(child);
  if (process < 0) {
    outcome.failure = error_text("pidfd_open", errno);
    end_group(child);
  } else {
    collect(child, process, streams, request, outcome);
    close(process);
  }
  for (const Stream& stream : streams) {
    if (stream.descriptor >= 0) {
      close(stream.descriptor);
    }
  }
  reap(child, outcome);
  outcome.wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return outcome;
}

std::string describe_failure(const RunOutcome& outcome, int timeout_seconds) {
  if (!outcome.started) {
    return "could not be started: " + outcome.start_error;
  }
  if (!outcome.failure.empty()) {
    return "could not be followed: " + outcome.failure;
  }
  if (outcome.interrupted_by != 0) {
    return "was ended by the comparison's interruption";
  }
  if (outcome.timed_out) {
    return "timed out after " + std::to_string(timeout_seconds) +
           " s (--timeout); its process group was ended";
  }
  if (outcome.output_overflowed) {
    return "printed more than a report's worth of output; its process group was ended";
  }
  if (outcome.exit_status) {
    return *outcome.exit_status == 0 ? ""
                                     : "exited with status " + std::to_string(*outcome.exit_status);
  }
  return "was ended by signal " + std::to_string(outcome.signal) + " (" +
         strsignal(outcome.signal) + ")";
}
