#include "compare/context/system_reads.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "compare/context/system_text.h"
#include "compare/messages.h"
#include "compare/read/regular_file.h"
#include "compare/run/interrupt.h"

namespace {

using Clock = std::chrono::steady_clock;

// dpkg-query answers in a tenth of a second; one that waits on a locked database, or any
// program that hangs, must not hold the comparison before its first run.
constexpr auto COMMAND_TIME_LIMIT = std::chrono::seconds(5);

// More than any answer of dpkg-query about one file.
constexpr std::size_t LARGEST_COMMAND_OUTPUT = std::size_t{1024} * 1024;

// The largest system file read whole: /proc/cpuinfo of a machine with a thousand cores.
constexpr std::size_t LARGEST_TEXT_FILE = std::size_t{16} * 1024 * 1024;

// Programs that ran out of time once: a locked dpkg database stays locked for the seconds a
// context takes, so each further question would only wait as long again.
std::set<std::string>& programs_out_of_time() {
  static std::set<std::string> programs;
  return programs;
}

// The signals the comparison catches, back to their defaults in the program it starts.
void set_signal_defaults(posix_spawnattr_t& attributes) {
  sigset_t defaults;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Milliseconds left before `deadline`, for poll.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

enum class Ending { WHOLE, OUT_OF_TIME, INTERRUPTED, TOO_MUCH, READ_FAILED };

// Reads the program's output until it closes it, the time is up, it prints too much or an
// interrupt arrives.
Ending read_output(int fd, Clock::time_point deadline, std::string& bytes) {
  char chunk[65536];
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {interrupt_descriptor(), POLLIN, 0}};
    const int ready = poll(fds, interrupt_descriptor() >= 0 ? 2 : 1, milliseconds_until(deadline));
    if (interrupting_signal() != 0) {
      return Ending::INTERRUPTED;
    }
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready < 0) {
      return Ending::READ_FAILED;
    }
    if (ready == 0 || Clock::now() >= deadline) {
      return Ending::OUT_OF_TIME;
    }
    if (fds[0].revents == 0) {
      continue;
    }
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) {
      return Ending::WHOLE;
    }
    if (got < 0 && errno != EINTR && errno != EAGAIN) {
      return Ending::READ_FAILED;
    }
    if (got > 0) {
      bytes.append(chunk, static_cast<std::size_t>(got));
      if (bytes.size() > LARGEST_COMMAND_OUTPUT) {
        return Ending::TOO_MUCH;
      }
    }
  }
}

// Waits for `child` until the deadline or an interrupt, then ends its whole group (before the
// child is reaped, so that the group's number cannot have gone to another); the status it
// exited with, nothing when it did not exit by itself in time.
std::optional<int> wait_for(pid_t child, Clock::time_point deadline, Ending& ending) {
  while (ending == Ending::WHOLE) {
    siginfo_t exited{};
    if (waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOHANG | WNOWAIT) != 0 &&
        errno != EINTR) {
      ending = Ending::READ_FAILED;
    } else if (exited.si_pid == child) {
      break;
    } else if (interrupting_signal() != 0) {
      ending = Ending::INTERRUPTED;
    } else if (Clock::now() >= deadline) {
      ending = Ending::OUT_OF_TIME;
    } else {
      // It closed its output but runs on: look again soon, or at once on an interrupt.
      pollfd wake{interrupt_descriptor(), POLLIN, 0};
      poll(&wake, wake.fd >= 0 ? 1 : 0, std::min(10, milliseconds_until(deadline)));
    }
  }
  kill(-child, SIGKILL);  // the program if it must end, and whatever it left in its group
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return ending == Ending::WHOLE && WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status))
                                                      : std::nullopt;
}

}  // namespace

std::optional<std::string> read_text_file(const std::string& path) {
  const OpenedFile opened = open_for_reading(AT_FDCWD, path, FollowLinks::YES);
  if (!opened.error.empty()) {
    return std::nullopt;
  }
  std::string text;
  const std::string error = read_descriptor(opened.descriptor, LARGEST_TEXT_FILE, text);
  close(opened.descriptor);
  return error.empty() ? std::optional<std::string>(text) : std::nullopt;
}

std::optional<UnameReading> read_uname() {
  utsname names{};
  if (uname(&names) != 0) {
    return std::nullopt;
  }
  return UnameReading{{names.sysname, names.release, names.version, names.machine}, names.nodename};
}

std::optional<int> online_logical_cores() {
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? std::optional<int>(static_cast<int>(cores)) : std::nullopt;
}

std::string c_library_version() {
  return gnu_get_libc_version();
}

std::optional<std::string> loaded_c_library() {
  // The object that holds one of the C library's own functions is the C library.
  Dl_info where{};
  if (dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &where) == 0 ||
      where.dli_fname == nullptr) {
    return std::nullopt;
  }
  return resolved_path(where.dli_fname);
}

std::optional<std::string> resolved_path(const std::string& path) {
  std::error_code failed;
  const std::filesystem::path resolved = std::filesystem::canonical(path, failed);
  return failed ? std::nullopt : std::optional<std::string>(resolved.string());
}

std::optional<std::string> command_output(const std::vector<std::string>& argv) {
  if (argv.empty() || interrupting_signal() != 0 || programs_out_of_time().contains(argv[0])) {
    return std::nullopt;
  }
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);

  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  set_signal_defaults(attributes);
  pid_t child = 0;
  const int failed =
      posix_spawnp(&child, pointers[0], &actions, &attributes, pointers.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  if (failed != 0) {
    close(output[0]);
    return std::nullopt;
  }
  const auto deadline = Clock::now() + COMMAND_TIME_LIMIT;
  std::string bytes;
  Ending ending = read_output(output[0], deadline, bytes);
  close(output[0]);
  const std::optional<int> status = wait_for(child, deadline, ending);
  if (ending == Ending::OUT_OF_TIME) {
    programs_out_of_time().insert(argv[0]);
    say("note: " + argv[0] + " gave no answer within " +
        std::to_string(COMMAND_TIME_LIMIT.count()) +
        " s and was ended; what it would have told is left out of the context");
  }
  return ending == Ending::WHOLE && status == 0 ? std::optional<std::string>(bytes) : std::nullopt;
}

// Far more than any program the context names: heapsweep is some tens of KiB.
constexpr std::uint64_t LARGEST_DIGESTED_FILE = std::uint64_t{1} << 30;

std::optional<FileDigest> digest_file(const std::string& path) {
  // Opened without blocking: the program named could be a FIFO by now.
  const OpenedFile opened =
      open_for_reading(AT_FDCWD, path, FollowLinks::YES, FileKinds::REGULAR_OR_DEVICE);
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(
      opened.error.empty() ? fdopen(opened.descriptor, "rb") : nullptr, &std::fclose);
  if (opened.error.empty() && !file) {
    close(opened.descriptor);
  }
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> hashing(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  if (!file || !hashing || EVP_DigestInit_ex(hashing.get(), EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  // The size is that of the bytes hashed, so the two always describe the same file.
  FileDigest digest;
  char chunk[65536];
  std::size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    if (EVP_DigestUpdate(hashing.get(), chunk, got) != 1) {
      return std::nullopt;
    }
    // A device swapped in since the program was checked (/dev/zero) would never end.
    if (digest.size_bytes + got > LARGEST_DIGESTED_FILE || interrupting_signal() != 0) {
      return std::nullopt;
    }
    digest.size_bytes += got;
  }
  std::vector<unsigned char> sha256(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (std::ferror(file.get()) != 0 ||
      EVP_DigestFinal_ex(hashing.get(), sha256.data(), &length) != 1) {
    return std::nullopt;
  }
  sha256.resize(length);
  digest.sha256 = hex_digits(sha256);
  return digest;
}
