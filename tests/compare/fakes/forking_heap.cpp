// Preloaded beside glibc's heap for the explaining run's tests: a process of its own, forked
// before main, that maps and unmaps a page every millisecond and starts the program named by
// HEAPSWEEP_FAKE_EXEC once (with the run's environment), as a heap's helper process might. Its
// calls are not the program's: they must go through, uncounted. The program ends with status 3 if
// one of the helper's mmap calls was refused, 4 if the program it started failed.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>

namespace {

pid_t helper = -1;

[[noreturn]] void help() {
  const pid_t started = fork();
  if (started == 0) {
    const char* program = getenv("HEAPSWEEP_FAKE_EXEC");
    if (program != nullptr) {
      execl(program, program, static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  if (started < 0 || waitpid(started, &status, 0) != started || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    _exit(4);
  }
  for (;;) {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      _exit(3);
    }
    munmap(page, 4096);
    usleep(1000);
  }
}

__attribute__((constructor)) void start_helper() {
  helper = fork();
  if (helper == 0) {
    help();
  }
}

__attribute__((destructor)) void end_helper() {
  if (helper <= 0) {
    return;
  }
  int status = 0;
  if (waitpid(helper, &status, WNOHANG) == 0) {
    kill(helper, SIGKILL);
    waitpid(helper, &status, 0);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    const char line[] = "forking heap: its helper process failed\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(WEXITSTATUS(status));
  }
}

}  // namespace
