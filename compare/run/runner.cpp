#include "compare/run/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "compare/run/argument_pointers.h"
#include "compare/run/environment.h"
#include "compare/run/interrupt.h"
#include "compare/run/launcher/launcher_record.h"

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

// What the child does between clone and exec, all made ready before: in the child, which shares
// the comparison's memory and may have been forked from a process with threads, only system
// calls run (no allocation, no lock), as in posix_spawn.
struct ChildPlan {
  char* const* argv = nullptr;
  char* const* environment = nullptr;
  int output = -1;
  int errors = -1;
  int exec_failure = -1;     // the errno of a failed start is written here
  int launcher_record = -1;  // where the launcher writes its record, kept open across exec
  sigset_t no_signals{};
  struct sigaction default_action {};
  std::vector<int> defaulted;  // the comparison's caught or ignored signals, the program's default
};

// Puts `from` on `to` for the program; dup2 of a descriptor onto itself would leave its
// close-on-exec flag set.
bool place(int from, int to) {
  if (from == to) {
    return fcntl(to, F_SETFD, 0) == 0;
  }
  return dup2(from, to) == to;
}

// Enough for the few system calls of become_program.
constexpr std::size_t CHILD_STACK_BYTES = std::size_t{64} * 1024;

int become_program(void* argument) {
  const ChildPlan& plan = *static_cast<const ChildPlan*>(argument);
  for (const int signal_number : plan.defaulted) {
    sigaction(signal_number, &plan.default_action, nullptr);
  }
  const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const bool ready =
      setpgid(0, 0) == 0 && input >= 0 && place(input, STDIN_FILENO) &&
      place(plan.output, STDOUT_FILENO) && place(plan.errors, STDERR_FILENO) &&
      (plan.launcher_record < 0 || place(plan.launcher_record, plan.launcher_record)) &&
      sigprocmask(SIG_SETMASK, &plan.no_signals, nullptr) == 0;
  if (ready) {
    execve(plan.argv[0], plan.argv, plan.environment);
  }
  const int error_number = errno;
  [[maybe_unused]] const ssize_t ignored =
      write(plan.exec_failure, &error_number, sizeof error_number);
  _exit(127);
}

// Starts the program as the leader of a new process group, with its standard output and
// error on the write ends given and standard input on /dev/null; through the request's launcher,
// if it has one, which writes its record on `record`. Returns its pid, or -1 with `error` set.
pid_t spawn(const RunRequest& request, int output, int errors, int record, std::string& error) {
  std::vector<std::string> arguments = request.argv;
  if (!request.launcher.empty()) {
    arguments.insert(arguments.begin(), {request.launcher, std::to_string(record)});
  }
  std::string preload;
  for (const std::string& entry : request.preload) {
    preload += (preload.empty() ? "" : ":") + entry;
  }
  std::vector<std::string> environment =
      run_environment(inherited_environment(), preload, request.settings);
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);
  int failure[2];
  if (pipe2(failure, O_CLOEXEC) != 0) {
    error = error_text("pipe", errno);
    return -1;
  }
  ChildPlan plan;
  plan.argv = argument_pointers.data();
  plan.environment = environment_pointers.data();
  plan.output = output;
  plan.errors = errors;
  plan.exec_failure = failure[1];
  plan.launcher_record = request.launcher.empty() ? -1 : record;
  sigemptyset(&plan.no_signals);
  plan.default_action.sa_handler = SIG_DFL;
  sigemptyset(&plan.default_action.sa_mask);
  // The comparison's own dispositions (an interrupt noted, a signal ignored by nohup) are not
  // the program's.
  plan.defaulted = signals_to_default_in_a_program();
  // No signal handler may run in the child while it shares the comparison's memory.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  // As posix_spawn does: the child borrows the comparison's memory until exec, so that starting
  // it copies no page tables, and runs on a stack of its own, so that it cannot overwrite the
  // frames of the parent, which waits (CLONE_VFORK) until the child has exec'd or died.
  std::vector<unsigned char> child_stack(CHILD_STACK_BYTES);
  unsigned char* top = child_stack.data() + child_stack.size();
  top -= reinterpret_cast<std::uintptr_t>(top) % 16;  // the ABI's stack alignment
  const pid_t child = clone(become_program, top, CLONE_VM | CLONE_VFORK | SIGCHLD, &plan);
  const int clone_error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  close(failure[1]);
  if (child < 0) {
    close(failure[0]);
    error = error_text("clone", clone_error);
    return -1;
  }
  // The parent runs again once the child has exec'd or died: the pipe holds its errno or
  // nothing.
  int child_error = 0;
  ssize_t got = -1;
  while ((got = read(failure[0], &child_error, sizeof child_error)) < 0 && errno == EINTR) {
  }
  close(failure[0]);
  if (got > 0) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    error = request.launcher.empty()
                ? std::strerror(child_error)
                : "its launcher " + request.launcher + ": " + std::strerror(child_error);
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
// Returns whether some of it was past the stream's limit.
bool read_rest(Stream& stream, std::string& failure) {
  if (stream.descriptor < 0) {
    return false;
  }
  fcntl(stream.descriptor, F_SETFL, O_NONBLOCK);
  bool dropped = false;
  bool overflowed = false;
  while (read_some(stream, failure, overflowed) == ReadResult::DATA) {
    dropped = dropped || overflowed;
  }
  return dropped;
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
        if (overflowed && i == 0 && !request.drop_output_past_limit) {
          outcome.output_overflowed = true;
          stop = true;
        }
        (i == 0 ? outcome.output_dropped : outcome.errors_dropped) |= overflowed;
      }
    }
    if (stop) {
      break;
    }
  }
  end_group(child);
  for (int i = 0; i < 2; ++i) {
    (i == 0 ? outcome.output_dropped : outcome.errors_dropped) |=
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

// What the launcher wrote on `descriptor`: it has ended, so the pipe holds all of it; read
// without waiting, and no more than a record's worth.
std::string read_record(int descriptor, std::string& failure) {
  fcntl(descriptor, F_SETFL, O_NONBLOCK);
  constexpr std::size_t MOST = 4096;
  std::string bytes;
  char chunk[512];
  while (bytes.size() <= MOST) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0 || errno == EAGAIN) {
      break;
    } else if (errno != EINTR) {
      failure = error_text("read of the launcher's record", errno);
      break;
    }
  }
  return bytes;
}

// Whether wait4's `status` is the end the runner saw.
bool same_end(int status, const RunOutcome& outcome) {
  if (WIFEXITED(status)) {
    return outcome.exit_status == WEXITSTATUS(status);
  }
  return WIFSIGNALED(status) && !outcome.exit_status && outcome.signal == WTERMSIG(status);
}

// The launcher's record in place of its own figures. A run already failed (timed out, ended
// by the comparison, not followed) keeps its cause, and the command's figures up to its end
// where the launcher outlived it to write them.
void take_record(const std::string& bytes, const std::string& launcher, RunOutcome& outcome) {
  const bool failed_already = !outcome.failure.empty() || outcome.interrupted_by != 0 ||
                              outcome.timed_out || outcome.output_overflowed;
  const std::optional<LauncherRecord> record = parse_launcher_record(bytes);
  if (failed_already) {
    if (record && record->started && same_end(record->status, outcome)) {
      outcome.usage = record->usage;
      outcome.wall_seconds = static_cast<double>(record->wall_nanoseconds) / 1e9;
    }
    return;
  }
  if (!record) {
    const std::string how = describe_failure(outcome, 0);
    outcome.failure =
        "its launcher " + launcher + " left no whole record of its figures (" +
        (bytes.empty() ? "it wrote nothing"
                       : "it wrote " + std::to_string(bytes.size()) + " bytes of something else") +
        ", and " + (how.empty() ? "exited with status 0" : how) + ")";
    return;
  }
  if (!record->started) {
    // As when the runner itself cannot start a program: no status of it, and no figures.
    RunOutcome not_started;
    not_started.start_error = std::strerror(record->error_number);
    not_started.standard_output = std::move(outcome.standard_output);
    not_started.standard_error = std::move(outcome.standard_error);
    not_started.launcher_pid = outcome.launcher_pid;
    outcome = std::move(not_started);
    return;
  }
  if (!same_end(record->status, outcome)) {
    outcome.failure = "its launcher " + launcher + " " + describe_failure(outcome, 0) +
                      ", which is not how it says the program ended (wait4 status " +
                      std::to_string(record->status) + ")";
    return;
  }
  outcome.usage = record->usage;
  outcome.wall_seconds = static_cast<double>(record->wall_nanoseconds) / 1e9;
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
  int record[2] = {-1, -1};
  if (!request.launcher.empty() && pipe2(record, O_CLOEXEC) != 0) {
    outcome.start_error = error_text("pipe", errno);
    for (const int descriptor : {output[0], output[1], errors[0], errors[1]}) {
      close(descriptor);
    }
    return outcome;
  }
  const pid_t child = spawn(request, output[1], errors[1], record[1], outcome.start_error);
  close(output[1]);
  close(errors[1]);
  if (record[1] >= 0) {
    close(record[1]);
  }
  Stream streams[2] = {{output[0], &outcome.standard_output, request.output_limit},
                       {errors[0], &outcome.standard_error, request.error_limit}};
  if (child < 0) {
    close(output[0]);
    close(errors[0]);
    if (record[0] >= 0) {
      close(record[0]);
    }
    return outcome;
  }
  outcome.started = true;
  note_running_group(child);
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
  note_running_group(0);
  outcome.wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (record[0] >= 0) {
    outcome.launcher_pid = child;
    std::string failure;
    const std::string bytes = read_record(record[0], failure);
    close(record[0]);
    if (outcome.failure.empty()) {
      outcome.failure = failure;
    }
    take_record(bytes, request.launcher, outcome);
  }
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
  return "was ended by " + signal_description(outcome.signal);
}
