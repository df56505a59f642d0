#include "compare/explain/tracer.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "compare/explain/preload/readings_format.h"
#include "compare/run/argument_pointers.h"
#include "compare/run/child_changes.h"
#include "compare/run/interrupt.h"
#include "compare/run/output_capture.h"
#include "compare/run/traced_child.h"

namespace {

using Clock = std::chrono::steady_clock;

// More than the library's table of readings ever takes.
constexpr std::size_t MOST_CAPTURED_BYTES = std::size_t{1} << 20;

// ptrace and process_vm_readv take numbers and the child's addresses as pointers.
void* as_pointer(std::uintptr_t value) {
  return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::string error_text(const char* call, int error_number) {
  return std::string(call) + ": " + std::strerror(error_number);
}

// A file in memory above the standard descriptors, closed on exec unless the child keeps it.
int memory_file(const char* name) {
  const int file = memfd_create(name, MFD_CLOEXEC);
  if (file < 0 || file > STDERR_FILENO) {
    return file;
  }
  const int moved = fcntl(file, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(file);
  return moved;
}

std::string read_back(int file) {
  std::string bytes;
  char chunk[65536];
  off_t at = 0;
  ssize_t got = 0;
  while (bytes.size() < MOST_CAPTURED_BYTES && (got = pread(file, chunk, sizeof chunk, at)) > 0) {
    bytes.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  return bytes;
}

// Follows the traced child from its first stop to its end.
class Tracing {
 public:
  Tracing(pid_t child, TracedRun& run) : child_(child), run_(run) {}

  // Handles one change of the state of the child or of one of its threads (`who`), which a
  // heap may start; returns whether the child has ended.
  bool handle(pid_t who, int status, const rusage& usage) {
    if ((WIFEXITED(status) || WIFSIGNALED(status)) && who != child_) {
      threads_.erase(who);
      others_.erase(who);
      started_others_.erase(who);
      return false;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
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
    if (who != child_ && !threads_.contains(who) && !is_own_thread(who)) {
      resume_other(who, status);
      return false;
    }
    const bool new_thread = who != child_ && threads_.insert({who, {}}).second;
    if (new_thread && stop == SIGSTOP) {
      deliver = 0;  // a thread's first stop, which the tracing made
    } else if (!options_set_) {
      // The stop after exec: from here the filter's calls stop the child.
      options_set_ = true;
      if (ptrace(PTRACE_SETOPTIONS, child_, nullptr,
                 as_pointer(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACESECCOMP |
                            PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                            PTRACE_O_TRACEEXEC)) != 0) {
        run_.refused = error_text("ptrace(PTRACE_SETOPTIONS)", errno);
        return false;
      }
      deliver = stop == SIGTRAP ? 0 : stop;
    } else if ((stop == SIGTRAP && event == PTRACE_EVENT_SECCOMP) || stop == (SIGTRAP | 0x80)) {
      if (!follow_call(who, to_exit)) {
        return false;
      }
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

 private:
  static ResourceUsage usage_of(const rusage& u) {
    const auto seconds = [](const timeval& t) {
      return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_maxrss, u.ru_minflt,
            u.ru_majflt,         u.ru_nvcsw,          u.ru_nivcsw};
  }

  // Whether `who` is a thread of the program's own process, not a process it forked: the
  // filter stops those too (untraced, their memory calls would fail), but what they call is
  // not the program's.
  bool is_own_thread(pid_t who) {
    if (others_.contains(who)) {
      return false;
    }
    if (syscall(SYS_tgkill, child_, who, 0) == 0) {
      return true;
    }
    others_.insert(who);
    return false;
  }

  // A process the program forked (or one of its threads): every stop is resumed as it came,
  // a signal for it passed on, nothing counted.
  void resume_other(pid_t who, int status) {
    const int stop = WSTOPSIG(status);
    const bool first_stop = stop == SIGSTOP && started_others_.insert(who).second;
    const bool tracing_stop = stop == (SIGTRAP | 0x80) || (status >> 16) != 0;
    const int deliver = first_stop || tracing_stop ? 0 : stop;
    if (ptrace(PTRACE_CONT, who, nullptr, as_pointer(static_cast<std::uintptr_t>(deliver))) != 0 &&
        errno != ESRCH) {
      run_.failure = error_text("ptrace", errno);
    }
  }

  // How many clock readings the library has taken, read from the child.
  bool readings_so_far(std::size_t& count) {
    std::uint32_t value = 0;
    iovec local{&value, sizeof value};
    iovec remote{as_pointer(static_cast<std::uintptr_t>(counter_)), sizeof value};
    if (process_vm_readv(child_, &local, 1, &remote, 1, 0) != sizeof value) {
      run_.failure = error_text("process_vm_readv", errno);
      return false;
    }
    count = value;
    return true;
  }

  void grow_to(std::size_t index) {
    if (run_.between_marks.size() <= index) {
      run_.between_marks.resize(index + 1);
      run_.tracer_stops.resize(index + 1);
    }
  }

  // A filtered call's seccomp stop or its exit; `to_exit` asks for the exit's stop. Returns
  // false when the tracing cannot go on.
  bool follow_call(pid_t who, bool& to_exit) {
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, who, as_pointer(sizeof info), &info) < 0) {
      if (errno == ESRCH) {
        return true;
      }
      run_.refused = error_text("ptrace(PTRACE_GET_SYSCALL_INFO)", errno);
      return false;
    }
    Call& call = who == child_ ? call_ : threads_[who];
    if (info.op == PTRACE_SYSCALL_INFO_SECCOMP) {
      call.kind = call_kind(info.arch, info.seccomp.nr);
      if (call.kind == CallKind::MARK) {
        // The library's announcement: where its count of readings lies.
        if ((info.seccomp.args[0] & 0xffffffffU) == HEAPSWEEP_EXPLAIN_ANNOUNCE) {
          counter_ = info.seccomp.args[1];
          run_.announced = true;
        }
        return true;
      }
      if (call.kind == CallKind::OTHER || !run_.announced) {
        return true;  // a call of the loader before the library's constructor
      }
      if (!readings_so_far(call.index)) {
        return false;
      }
      grow_to(call.index);
      run_.tracer_stops[call.index] += 2;  // this stop and the exit's
      std::copy(std::begin(info.seccomp.args), std::end(info.seccomp.args), call.arguments);
      to_exit = true;
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && call.kind != CallKind::OTHER &&
               call.kind != CallKind::MARK) {
      count_call(call.kind, call.arguments, info.exit.rval, info.exit.is_error != 0, break_,
                 run_.between_marks[call.index]);
      call.kind = CallKind::OTHER;
    }
    return true;
  }

  // The call a thread is in, between its seccomp stop and its exit.
  struct Call {
    CallKind kind = CallKind::OTHER;
    std::size_t index = 0;
    std::uint64_t arguments[6] = {};
  };

  pid_t child_;
  TracedRun& run_;
  bool options_set_ = false;
  std::uint64_t counter_ = 0;
  Call call_;
  std::map<pid_t, Call> threads_;   // the heap's threads, if it starts any
  std::set<pid_t> others_;          // processes the program or its heap forked, and theirs
  std::set<pid_t> started_others_;  // those of them past the stop that tracing them began with
  std::uint64_t break_ = 0;
};

void end_group(pid_t child) {
  kill(-child, SIGKILL);
  kill(child, SIGKILL);
}

// Waits for the child's stops until it ends, its time is up or an interrupt arrives. SIGCHLD,
// blocked and read from `changes`, wakes the wait for each stop.
void follow(pid_t child, const ChildChanges& changes, Capture (&captures)[2],
            const TraceRequest& request, TracedRun& run) {
  Tracing tracing(child, run);
  const auto deadline = Clock::now() + std::chrono::seconds(request.timeout_seconds);
  for (;;) {
    int status = 0;
    rusage usage{};
    pid_t changed = 0;
    bool ended = false;
    // Any of the child's threads, which the tracing follows too.
    while (!ended && (changed = wait4(-1, &status, WNOHANG | __WALL, &usage)) > 0) {
      ended = tracing.handle(changed, status, usage);
    }
    if (ended) {
      return;
    }
    if (changed < 0 && errno != EINTR) {
      run.failure = error_text("wait4", errno);
    }
    if (tracing.broken()) {
      break;
    }
    // A pipe at its end is left out: poll would report its hang-up without pause.
    const Woken woken = changes.wait(deadline, {captures[0].open ? captures[0].file : -1,
                                                captures[1].open ? captures[1].file : -1});
    if (woken == Woken::INTERRUPTED) {
      run.interrupted_by = interrupting_signal();
      break;
    }
    if (woken == Woken::AT_DEADLINE) {
      run.timed_out = true;
      break;
    }
    if (!read_available(captures[0], run.failure) || !read_available(captures[1], run.failure)) {
      break;
    }
    if (run.output_overflowed) {
      break;  // not a report: more than heapsweep ever prints
    }
  }
  // Ended early: the child and its group go, and the child is reaped.
  end_group(child);
  int status = 0;
  rusage usage{};
  pid_t reaped = 0;
  while ((reaped = wait4(-1, &status, __WALL, &usage)) > 0) {
    if (reaped == child && (WIFEXITED(status) || WIFSIGNALED(status))) {
      break;
    }
  }
}

// The descriptors and the signal set a traced run holds, released on every path.
struct Resources {
  int input = -1;
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  int readings = -1;
  int failures[2] = {-1, -1};
  ChildChanges changes;  // after the descriptors: the mask comes back last

  ~Resources() {
    for (const int file :
         {input, output[0], output[1], errors[0], errors[1], readings, failures[0], failures[1]}) {
      if (file >= 0) {
        close(file);
      }
    }
  }
};

}  // namespace

TracedRun run_traced(const TraceRequest& request) {
  TracedRun run;
  const auto started = Clock::now();
  Resources r;
  r.input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  r.readings = memory_file("heapsweep-readings");
  if (r.input < 0 || r.readings < 0 || pipe2(r.failures, O_CLOEXEC) != 0 ||
      pipe2(r.output, O_CLOEXEC) != 0 || pipe2(r.errors, O_CLOEXEC) != 0 ||
      fcntl(r.output[0], F_SETFL, O_NONBLOCK) != 0 ||
      fcntl(r.errors[0], F_SETFL, O_NONBLOCK) != 0) {
    run.failure = error_text("setting up the run", errno);
    return run;
  }
  if (std::string failed = r.changes.open(); !failed.empty()) {
    run.failure = std::move(failed);
    return run;
  }
  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> environment = request.environment;
  environment.push_back(std::string(HEAPSWEEP_EXPLAIN_FD_VARIABLE) + "=" +
                        std::to_string(r.readings));
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);

  std::vector<sock_filter> filter = traced_calls_filter();
  const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
  const ChildStart start{.argv = argument_pointers.data(),
                         .environment = environment_pointers.data(),
                         .input = r.input,
                         .output = r.output[1],
                         .errors = r.errors[1],
                         .failures = r.failures[1],
                         .kept = r.readings,
                         .filter = &program};
  const pid_t child = start_child(start);
  if (child < 0) {
    run.failure = error_text("fork", errno);
    return run;
  }
  // A fault of the comparison ends this group before it, as it does a measured run's.
  note_running_group(child);
  for (int* write_end : {&r.failures[1], &r.output[1], &r.errors[1]}) {
    close(*write_end);
    *write_end = -1;
  }
  Capture captures[2] = {
      {r.output[0], &run.standard_output, request.output_limit, &run.output_overflowed},
      {r.errors[0], &run.standard_error, request.error_limit, &run.error_cut}};
  if (const std::optional<StartFailure> failure = read_start_failure(r.failures[0])) {
    (failure->refused ? run.refused : run.failure) = failure->text;
    end_group(child);
    int status = 0;
    while (waitpid(child, &status, __WALL) < 0 && errno == EINTR) {
    }
  } else {
    run.started = true;
    follow(child, r.changes, captures, request, run);
  }
  // What is left in the pipes; a process the program left behind may hold them open, so this
  // reads what is there and waits for no end.
  for (Capture& capture : captures) {
    if (!read_available(capture, run.failure)) {
      break;
    }
  }
  note_running_group(0);
  run.readings = read_back(r.readings);
  run.wall_seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return run;
}
