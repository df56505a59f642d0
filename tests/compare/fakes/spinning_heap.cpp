// Preloaded beside glibc's heap for the explaining run's tests: four threads of its own that map
// and unmap a page without pause, so that the tracer always has a stop waiting. Its time limit
// and an interrupt must still end the traced run.
#include <sys/mman.h>

#include <thread>

namespace {

[[noreturn]] void map_pages() {
  for (;;) {
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
      munmap(page, 4096);
    }
  }
}

__attribute__((constructor)) void start_threads() {
  for (int i = 0; i < 4; ++i) {
    std::thread(map_pages).detach();
  }
}

}  // namespace
