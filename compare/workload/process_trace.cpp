#include "compare/workload/process_trace.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>

#include "compare/read/regular_file.h"
#include "compare/run/argument_pointers.h"
#include "compare/run/child_changes.h"
#include "compare/run/environment.h"
#include "compare/run/interrupt.h"
#include "compare/run/output_capture.h"
#include "compare/run/traced_child.h"

namespace {

using Clock = std::chrono::steady_clock;

// The environment strings a program can be given (the kernel's limit on arguments and
// environment together is a quarter of the stack limit; 8 MiB stacks give 2 MiB).
constexpr std::size_t MOST_ENVIRONMENT_BYTES = std::size_t{16} << 20;

void* as_pointer(std::uintptr_t value) {
  return reinterpret_cast<void*>(value);  // NOLINT(performance-no-int-to-ptr)
}

std::string error_text(const char* call, int error_number) {
  return std::string(call) + ": " + std::strerror(error_number);
}

std::string read_link(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path target = std::filesystem::read_symlink(path, failed);
  return failed ? "?" : target.string();
}

// The values of every LD_PRELOAD entry in `pid`'s environment as its exec gave it.
std::vector<std::string> preload_of(int pid, std::string& failure) {
  std::vector<std::string> preload;
  const OpenedFile file =
      open_for_reading(AT_FDCWD, "/proc/" + std::to_string(pid) + "/environ", FollowLinks::NO);
  std::string bytes;
  std::string error = file.error;
  if (file.descriptor >= 0) {
    error = read_descriptor(file.descriptor, MOST_ENVIRONMENT_BYTES, bytes);
    close(file.descriptor);
  }
  if (!error.empty()) {
    failure = "reading the environment of process " + std::to_string(pid) + ": " + error;
    return preload;
  }
  const std::string name = "LD_PRELOAD=";
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t end = bytes.find('\0', at);
    end = end == std::string::npos ? bytes.size() : end;
    if (bytes.compare(at, name.size(), name) == 0) {
      preload.push_back(bytes.substr(at + name.size(), end - at - name.size()));
    }
    at = end + 1;
  }
  return preload;
}

// Follows every process of the command from the first stop of its own to its end.
class Following {
 public:
  Following(pid_t child, TracedCommand& run) : child_(child), run_(run) { known_.insert(child); }

  // The stop at the command's own exec, which PTRACE_TRACEME made.
  bool begin() {
    note_exec(child_);
    if (ptrace(PTRACE_SETOPTIONS, child_, nullptr,
               as_pointer(PTRACE_O_EXITKILL | PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK |
                          PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC)) != 0) {
      run_.failure = error_text("ptrace(PTRACE_SETOPTIONS)", errno);
      return false;
    }
    resume(child_, 0);
    return run_.failure.empty();
  }

  // One change of state of `who`; returns whether the command's own process has ended.
  bool handle(pid_t who, int status) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      known_.erase(who);
      if (who != child_) {
        return false;
      }
      if (WIFEXITED(status)) {
        run_.exit_status = WEXITSTATUS(status);
      } else {
        run_.signal = WTERMSIG(status);
      }
      return true;
    }
    if (!WIFSTOPPED(status)) {
      return false;
    }
    const int stop = WSTOPSIG(status);
    const int event = status >> 16;
    const bool first_stop = known_.insert(who).second && stop == SIGSTOP;
    if (event == PTRACE_EVENT_EXEC) {
      note_exec(who);
    }
    // A new process's or thread's first stop, which the tracing made; an exec; a fork, vfork
    // or clone, whose new process stops on its own.
    if (first_stop || event != 0) {
      resume(who, 0);
    } else {
      // A signal for the program, passed on; a group-stop (no signal information) is resumed,
      // as no one here would continue it.
      siginfo_t information{};
      const bool group_stop =
          ptrace(PTRACE_GETSIGINFO, who, nullptr, &information) != 0 && errno == EINVAL;
      resume(who, group_stop ? 0 : stop);
    }
    return false;
  }

  // Ends every process still traced (some may have left the group) and reaps them.
  void end_all() {
    kill(-child_, SIGKILL);
    for (const pid_t pid : known_) {
      kill(pid, SIGKILL);
      run_.ended_with_the_command.push_back(pid);
    }
    int status = 0;
    pid_t reaped = 0;
    while (!known_.empty() && (reaped = waitpid(-1, &status, __WALL)) > 0) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) {
        known_.erase(reaped);
        if (reaped == child_ && !run_.exit_status && run_.signal == 0) {
          if (WIFEXITED(status)) {
            run_.exit_status = WEXITSTATUS(status);
          } else {
            run_.signal = WTERMSIG(status);
          }
        }
      }
    }
  }

  [[nodiscard]] bool broken() const { return !run_.failure.empty(); }

 private:
  void resume(pid_t who, int signal_number) {
    if (ptrace(PTRACE_CONT, who, nullptr, as_pointer(static_cast<std::uintptr_t>(signal_number))) !=
            0 &&
        errno != ESRCH) {
      run_.failure = error_text("ptrace(PTRACE_CONT)", errno);
    }
  }

  void note_exec(pid_t who) {
    ExecSeen seen;
    seen.pid = who;
    const std::string exe = "/proc/" + std::to_string(who) + "/exe";
    seen.program = read_link(exe);
    seen.preload = preload_of(who, run_.failure);
    seen.kind = program_kind(exe);
    run_.execs.push_back(std::move(seen));
  }

  pid_t child_;
  TracedCommand& run_;
  std::set<pid_t> known_;  // every traced process and thread not yet ended
};

void follow(Following& following, const ChildChanges& changes, Capture (&captures)[2],
            const RunRequest& request, TracedCommand& run) {
  const auto deadline = Clock::now() + std::chrono::seconds(request.timeout_seconds);
  for (;;) {
    int status = 0;
    pid_t changed = 0;
    bool ended = false;
    while (!ended && (changed = waitpid(-1, &status, WNOHANG | __WALL)) > 0) {
      ended = following.handle(changed, status);
    }
    if (ended) {
      break;
    }
    if (changed < 0 && errno != EINTR) {
      run.failure = error_text("waitpid", errno);
    }
    if (following.broken()) {
      break;
    }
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
  }
  following.end_all();
}

// The descriptors and the signal mask a traced run holds, released on every path.
struct Resources {
  int input = -1;
  int output[2] = {-1, -1};
  int errors[2] = {-1, -1};
  int failures[2] = {-1, -1};
  ChildChanges changes;  // after the descriptors: the mask comes back last

  Resources() = default;
  Resources(const Resources&) = delete;
  Resources& operator=(const Resources&) = delete;
  ~Resources() {
    for (const int file :
         {input, output[0], output[1], errors[0], errors[1], failures[0], failures[1]}) {
      if (file >= 0) {
        close(file);
      }
    }
  }
};

}  // namespace

TracedCommand trace_command(const RunRequest& request) {
  TracedCommand run;
  Resources r;
  r.input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (r.input < 0 || pipe2(r.failures, O_CLOEXEC) != 0 || pipe2(r.output, O_CLOEXEC) != 0 ||
      pipe2(r.errors, O_CLOEXEC) != 0 || fcntl(r.output[0], F_SETFL, O_NONBLOCK) != 0 ||
      fcntl(r.errors[0], F_SETFL, O_NONBLOCK) != 0) {
    run.failure = error_text("setting up the traced run", errno);
    return run;
  }
  if (std::string failed = r.changes.open(); !failed.empty()) {
    run.failure = std::move(failed);
    return run;
  }
  std::string preload;
  for (const std::string& entry : request.preload) {
    preload += (preload.empty() ? "" : ":") + entry;
  }
  std::vector<std::string> arguments = request.argv;
  std::vector<std::string> environment =
      run_environment(inherited_environment(), preload, request.settings);
  std::vector<char*> argument_pointers = pointers_to(arguments);
  std::vector<char*> environment_pointers = pointers_to(environment);
  const ChildStart start{.argv = argument_pointers.data(),
                         .environment = environment_pointers.data(),
                         .input = r.input,
                         .output = r.output[1],
                         .errors = r.errors[1],
                         .failures = r.failures[1]};
  const pid_t child = start_child(start);
  if (child < 0) {
    run.failure = error_text("fork", errno);
    return run;
  }
  note_running_group(child);
  for (int* write_end : {&r.failures[1], &r.output[1], &r.errors[1]}) {
    close(*write_end);
    *write_end = -1;
  }
  // The first stop is the one at the command's exec; a child that ends first said why.
  int status = 0;
  while (waitpid(child, &status, __WALL) < 0 && errno == EINTR) {
  }
  std::string dropped;
  Capture captures[2] = {{r.output[0], &dropped, 0},
                         {r.errors[0], &run.standard_error, request.error_limit}};
  if (!WIFSTOPPED(status)) {
    if (const std::optional<StartFailure> failure = read_start_failure(r.failures[0])) {
      (failure->refused ? run.refused : run.failure) = failure->text;
    } else {
      run.failure = "the command ended before it started";
    }
    kill(-child, SIGKILL);
  } else {
    run.started = true;
    Following following(child, run);
    if (following.begin()) {
      follow(following, r.changes, captures, request, run);
    } else {
      following.end_all();
    }
  }
  for (Capture& capture : captures) {
    if (!read_available(capture, run.failure)) {
      break;
    }
  }
  note_running_group(0);
  return run;
}
