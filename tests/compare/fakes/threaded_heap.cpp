// Preloaded beside glibc's heap for the explaining run's tests: a thread of its own that maps
// and unmaps a page every millisecond, as a heap's background thread might. Its calls must be
// traced like the main thread's, not refused: a refused mmap ends the program with status 3.
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

std::atomic<bool> refused{false};

void map_pages() {
  for (;;) {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
      refused = true;
    } else {
      munmap(page, 4096);
    }
    usleep(1000);
  }
}

__attribute__((constructor)) void start_thread() {
  std::thread(map_pages).detach();
}

__attribute__((destructor)) void say_if_refused() {
  if (refused) {
    const char line[] = "threaded heap: a thread's mmap was refused\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(3);
  }
}

}  // namespace
