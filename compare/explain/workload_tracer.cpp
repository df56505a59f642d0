#include "compare/explain/workload_tracer.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "compare/explain/workload_count_format.h"
#include "compare/run/argument_pointers.h"
#include "compare/run/child_changes.h"
#include "compare/run/interrupt.h"
#include "compare/run/traced_child.h"

namespace {

using Clock = std::chrono::steady_clock;

void* as_pointer(std::uintptr_t value) {
  return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::string error_text(const char* call, int error_number) {
  return std::string(call) + ": " + std::strerror(error_number);
}

ResourceUsage usage_of(const rusage& u) {
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_maxrss, u.ru_minflt,
          u.ru_majflt,         u.ru_nvcsw,          u.ru_nivcsw};
}

// The process a thread belongs to, from /proc; the thread itself when it is gone.
pid_t process_of(pid_t thread) {
  std::ifstream status("/proc/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Tgid:", 0) == 0) {
      return static_cast<pid_t>(std::strtol(line.c_str() + 5, nullptr, 10));
    }
  }
  return thread;
}

// The counting library's mapping of its file, which no figure of the program's takes in.
bool counting_library_mapping(CallKind kind, const std::uint64_t (&arguments)[6]) {
  return kind == CallKind::MMAP && arguments[1] == HEAPSWEEP_COUNT_FILE_BYTES &&
         (arguments[3] & MAP_SHARED) != 0;
}

// Follows every process and thread of the traced command from its first stop to its end,
// counting the memory calls of each.
class Tracing {
 public:
  Tracing(pid_t command, WorkloadRun& run) : command_(command), run_(run) {}

  // One change of state of `who`; returns whether the command itself has ended.
  bool handle(pid_t who, int status, const rusage& usage) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      calls_.erase(who);
      live_.erase(who);
      if (who != command_) {
        return false;
      }
      if (WIFEXITED(status)) {
        run_.exit_status = WEXITSTATUS(status);
      } else {
        run_.signal = WTERMSIG(status);
      }
      run_.usage = usage_of(usage);
      return true;
    }
    if (!WIFSTOPPED(status)) {
      return false;
    }
    const int stop = WSTOPSIG(status);
    const int event = status >> 16;
    int deliver = 0;
    bool to_exit = false;
    const bool first_stop = seen_.insert(who).second;
    if (first_stop) {
      processes_.insert(process_of(who));
      live_.insert(who);
    }
    if (who == command_ && !options_set_) {
      // The stop after exec: from here the filter's calls stop the command.
      options_set_ = true;
      if (ptrace(PTRACE_SETOPTIONS, command_, nullptr,
                 as_pointer(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACESECCOMP |
                            PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                            PTRACE_O_TRACEEXEC)) != 0) {
        run_.refused = error_text("ptrace(PTRACE_SETOPTIONS)", errno);
        return false;
      }
      deliver = stop == SIGTRAP ? 0 : stop;
    } else if (first_stop && stop == SIGSTOP) {
      deliver = 0;  // a new process's or thread's first stop, which the tracing made
    } else if ((stop == SIGTRAP && event == PTRACE_EVENT_SECCOMP) || stop == (SIGTRAP | 0x80)) {
      if (!follow_call(who, to_exit)) {
        return false;
      }
    } else if (stop == SIGTRAP && event == PTRACE_EVENT_EXEC) {
      breaks_.erase(process_of(who));  // a new program, with a break of its own
    } else if (event == 0) {
      deliver = stop;  // a signal for the program: passed on
    }
    if (ptrace(to_exit ? PTRACE_SYSCALL : PTRACE_CONT, who, nullptr,
               as_pointer(static_cast<std::uintptr_t>(deliver))) != 0 &&
        errno != ESRCH) {
      run_.failure = error_text("ptrace", errno);
    }
    return false;
  }

  [[nodiscard]] bool broken() const { return !run_.refused.empty() || !run_.failure.empty(); }

  [[nodiscard]] int processes() const { return static_cast<int>(processes_.size()); }

  // Every process and thread seen that has not ended.
  [[nodiscard]] const std::set<pid_t>& live() const { return live_; }

 private:
  struct Call {
    CallKind kind = CallKind::OTHER;
    std::uint64_t arguments[6] = {};
  };

  bool follow_call(pid_t who, bool& to_exit) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, who, as_pointer(sizeof info), &info) < 0) {
      if (errno == ESRCH) {
        return true;
      }
      run_.refused = error_text("ptrace(PTRACE_GET_SYSCALL_INFO)", errno);
      return false;
    }
    Call& call = calls_[who];
    if (info.op == PTRACE_SYSCALL_INFO_SECCOMP) {
      call.kind = call_kind(info.arch, info.seccomp.nr);
      std::copy(std::begin(info.seccomp.args), std::end(info.seccomp.args), call.arguments);
      if (call.kind == CallKind::MARK || counting_library_mapping(call.kind, call.arguments)) {
        call.kind = CallKind::OTHER;
      }
      to_exit = call.kind != CallKind::OTHER;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && call.kind != CallKind::OTHER) {
      // The break is the process's, whichever of its threads moves it.
      count_call(call.kind, call.arguments, info.exit.rval, info.exit.is_error != 0,
                 breaks_[process_of(who)], run_.calls);
      call.kind = CallKind::OTHER;
    }
    return true;
  }

  pid_t command_;
  WorkloadRun& run_;
  bool options_set_ = false;
  std::set<pid_t> seen_;
  std::set<pid_t> processes_;
  std::set<pid_t> live_;
  std::map<pid_t, Call> calls_;
  std::map<pid_t, std::uint64_t> breaks_;
};

void end_group(pid_t command) {
  kill(-command, SIGKILL);
  kill(command, SIGKILL);
}

// Keeps the last `limit` bytes of what the pipe holds now. Returns false at its end.
bool read_tail(int file, std::size_t limit, std::string& tail) {
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(file, chunk, sizeof chunk);
    if (got == 0) {
      return false;
    }
    if (got < 0) {
      return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    tail.append(chunk, static_cast<std::size_t>(got));
    if (tail.size() > limit) {
      tail.erase(0, tail.size() - limit);
    }
  }
}

void follow(pid_t command, bool traced, const ChildChanges& changes, int errors,
            const WorkloadRunRequest& request, WorkloadRun& run) {
  Tracing tracing(command, run);
  const auto deadline = Clock::now() + std::chrono::seconds(request.timeout_seconds);
  bool errors_open = true;
  for (;;) {
    int status = 0;
    rusage usage{};
    pid_t changed = 0;
    bool ended = false;
    // Untraced, only the command is this process's child; traced, every process of it stops here.
    while (!ended &&
           (changed = wait4(traced ? -1 : command, &status, WNOHANG | __WALL, &usage)) > 0) {
      if (traced) {
        ended = tracing.handle(changed, status, usage);
      } else if (WIFEXITED(status) || WIFSIGNALED(status)) {
        ended = true;
        run.exit_status = WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
        run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        run.usage = usage_of(usage);
      }
    }
    if (ended) {
      run.processes = traced ? tracing.processes() : 0;
      break;
    }
    if (changed < 0 && errno != EINTR) {
      run.failure = error_text("wait4", errno);
    }
    if (tracing.broken()) {
      break;
    }
    const Woken woken = changes.wait(deadline, {errors_open ? errors : -1});
    if (woken == Woken::INTERRUPTED) {
      run.interrupted_by = interrupting_signal();
      break;
    }
    if (woken == Woken::AT_DEADLINE) {
      run.timed_out = true;
      break;
    }
    if (errors_open) {
      errors_open = read_tail(errors, request.error_tail, run.error_tail);
    }
  }
  // The command's group goes on every path, as the measured runs' does: a process it left
  // behind is no part of it.
  end_group(command);
  if (traced) {
    // A traced process that left the group would wait at its next stop for a tracer gone.
    for (const pid_t thread : tracing.live()) {
      kill(thread, SIGKILL);
    }
  }
  int status = 0;
  rusage usage{};
  // Every traced process reports its end here; untraced, the command alone, if not yet reaped.
  while (wait4(traced ? -1 : command, &status, __WALL, &usage) > 0 || errno == EINTR) {
  }
  read_tail(errors, request.error_tail, run.error_tail);
}

struct Resources {
  int input = -1;
  int output = -1;
  int errors[2] = {-1, -1};
  int failures[2] = {-1, -1};
  ChildChanges changes;  // after the descriptors: the mask comes back last

  ~Resources() {
    for (const int file : {input, output, errors[0], errors[1], failures[0], failures[1]}) {
      if (file >= 0) {
        close(file);
      }
    }
  }
};

}  // namespace

WorkloadRun run_workload_once(const WorkloadRunRequest& request) {
  WorkloadRun run;
  const auto started = Clock::now();
  Resources r;
  r.input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  r.output = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (r.input < 0 || r.output < 0 || pipe2(r.failures, O_CLOEXEC) != 0 ||
      pipe2(r.errors, O_CLOEXEC) != 0 || fcntl(r.errors[0], F_SETFL, O_NONBLOCK) != 0) {
    run.failure = error_text("setting up the run", errno);
    return run;
  }
  if (std::string failed = r.changes.open(); !failed.empty()) {
    run.failure = std::move(failed);
    return run;
  }
  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> environment = request.environment;
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);
  std::vector<sock_filter> filter = traced_calls_filter();
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  // Untraced, the command starts as a measured run does: neither tracing nor filter.
  const ChildStart start{.argv = argument_pointers.data(),
                         .environment = environment_pointers.data(),
                         .input = r.input,
                         .output = r.output,
                         .errors = r.errors[1],
                         .failures = r.failures[1],
                         .traced = request.traced,
                         .filter = request.traced ? &program : nullptr};
  const pid_t command = start_child(start);
  if (command < 0) {
    run.failure = error_text("fork", errno);
    return run;
  }
  note_running_group(command);
  for (int* write_end : {&r.failures[1], &r.errors[1]}) {
    close(*write_end);
    *write_end = -1;
  }
  if (const std::optional<StartFailure> failure = read_start_failure(r.failures[0])) {
    (failure->refused ? run.refused : run.failure) = failure->text;
    end_group(command);
    int status = 0;
    while (waitpid(command, &status, __WALL) < 0 && errno == EINTR) {
    }
  } else {
    run.started = true;
    follow(command, request.traced, r.changes, r.errors[0], request, run);
  }
  note_running_group(0);
  run.wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return run;
}
