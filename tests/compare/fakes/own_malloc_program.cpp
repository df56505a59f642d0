// A program linked with a malloc of its own (here one that hands the work to the C library's),
// which no preloaded heap replaces: it prints the report named by HEAPSWEEP_FAKE_REPORT.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

// NOLINTBEGIN: the C library's own names, and the names the program defines for itself.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void __libc_free(void* block);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);

extern "C" void* malloc(std::size_t size) {
  return __libc_malloc(size);
}
extern "C" void free(void* block) {
  __libc_free(block);
}
extern "C" void* calloc(std::size_t count, std::size_t size) {
  return __libc_calloc(count, size);
}
extern "C" void* realloc(void* block, std::size_t size) {
  return __libc_realloc(block, size);
}
// NOLINTEND

int main() {
  // A call the compiler keeps, as heapsweep's own are.
  void* volatile block = malloc(64);
  free(block);
  const char* report = std::getenv("HEAPSWEEP_FAKE_REPORT");
  const int file = report != nullptr ? open(report, O_RDONLY) : -1;
  char bytes[4096];
  for (ssize_t got = 0; file >= 0 && (got = read(file, bytes, sizeof bytes)) > 0;) {
    if (write(STDOUT_FILENO, bytes, static_cast<std::size_t>(got)) != got) {
      return 1;
    }
  }
  return file >= 0 ? 0 : 1;
}
