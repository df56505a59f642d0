// A compiled wrapper, built under the name heapsweep, that times the real heapsweep
// (HEAPSWEEP_FAKE_PROGRAM) as a child of its own started without LD_PRELOAD, and ends with its
// status: it reads the clock itself, so the probe preloaded into it keeps two readings.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main() {
  const char* program = std::getenv("HEAPSWEEP_FAKE_PROGRAM");
  if (program == nullptr) {
    return 2;
  }
  // A wrapper's own work takes a block, as one that builds a command line would.
  char* volatile scratch = static_cast<char*>(std::malloc(64));
  std::free(scratch);
  timespec start{};
  clock_gettime(CLOCK_REALTIME, &start);
  const pid_t child = fork();
  if (child == 0) {
    unsetenv("LD_PRELOAD");
    execl(program, "heapsweep", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  timespec end{};
  clock_gettime(CLOCK_REALTIME, &end);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
