// A heap library for the tests whose runs stop short under an address-space limit once: the
// fourth time it is loaded under a given limit it takes nearly all the room left, as a heap
// that reserves a varying arena at load does, so that the run's blocks are refused early. The
// limit search tries the limit it settles on three times (once more where its halving tried it
// too, and then it raises the limit and settles on one tried three times), so the fourth load
// at the limit found is the first measured run. Its malloc and free
// are the fake heap's (fake_heap.cpp, built into it). It keeps the limits it has seen in
// $HEAPSWEEP_FAKE_STATE/limits-seen, one per line. Where $HEAPSWEEP_FAKE_STATE/always-short
// exists, it takes the room on every load but the first, so that no room is ever enough.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t CHUNK = std::size_t{1} << 20;
// Room left after the grab, for the program to start and measure its small blocks.
constexpr int CHUNKS_LEFT = 3;

// How many times `limit` is in the file before this load.
int times_seen(const char* file, std::uint64_t limit) {
  char text[8192] = {};
  const int descriptor = open(file, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return 0;
  }
  const ssize_t got = read(descriptor, text, sizeof text - 1);
  close(descriptor);
  int count = 0;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "%llu\n", static_cast<unsigned long long>(limit));
  for (const char* at = text; got > 0 && (at = std::strstr(at, wanted)) != nullptr; ++at) {
    count += at == text || at[-1] == '\n' ? 1 : 0;
  }
  return count;
}

// Whether any limit was seen before this load (this load's line is already there).
bool seen_any(const char* file) {
  char text[64] = {};
  const int descriptor = open(file, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  const ssize_t got = read(descriptor, text, sizeof text - 1);
  close(descriptor);
  const char* end = got > 0 ? std::strchr(text, '\n') : nullptr;
  return end != nullptr && end[1] != '\0';
}

__attribute__((constructor)) void take_the_room_once() {
  rlimit limit{};
  const char* state = std::getenv("HEAPSWEEP_FAKE_STATE");
  if (state == nullptr || getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return;
  }
  char file[4096];
  std::snprintf(file, sizeof file, "%s/limits-seen", state);
  const int seen = times_seen(file, limit.rlim_cur);
  const int descriptor = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (descriptor >= 0) {
    char line[32];
    const int length =
        std::snprintf(line, sizeof line, "%llu\n", static_cast<unsigned long long>(limit.rlim_cur));
    [[maybe_unused]] const ssize_t ignored =
        write(descriptor, line, static_cast<std::size_t>(length));
    close(descriptor);
  }
  char always[4096];
  std::snprintf(always, sizeof always, "%s/always-short", state);
  const bool every_time = access(always, F_OK) == 0 && seen_any(file);
  if (seen != 3 && !every_time) {
    return;
  }
  void* taken[4096];
  int count = 0;
  while (count < 4096) {
    void* chunk =
        mmap(nullptr, CHUNK, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (chunk == MAP_FAILED) {
      break;
    }
    taken[count++] = chunk;
  }
  for (int i = 0; i < CHUNKS_LEFT && count > 0; ++i) {
    munmap(taken[--count], CHUNK);
  }
}

}  // namespace
