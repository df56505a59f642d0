// A heap library for the tests that reserves a large arena as it loads, as some heaps do: under
// an address-space limit smaller than its arena it cannot even start. Its malloc and free are
// the fake heap's (fake_heap.cpp, built into it), which serve from mappings of their own.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace {

// 2.5 GiB: more than any limit that would stop a run before its 2 GiB block leaves room for.
constexpr std::size_t ARENA_BYTES = std::size_t{5} << 29;

__attribute__((constructor)) void reserve_arena() {
  if (mmap(nullptr, ARENA_BYTES, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) ==
      MAP_FAILED) {
    const char line[] = "big arena heap: cannot reserve its arena\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, line, sizeof line - 1);
    _exit(70);
  }
}

}  // namespace
