// Preloaded in front of the heap in a command's explaining run: it counts each call the program
// makes of the heap (malloc, calloc, realloc, free, the aligned calls, C++ new and delete) and
// the bytes asked for, then hands the call on to the heap behind it. The counts live in a slot
// of the shared file named in HEAPSWEEP_COUNT_FILE, one slot per process, so that every process
// of the command is counted, however it ends.
//
// No call counted here allocates: before the heap's functions are found (the loader's dlsym
// may itself ask for memory) a small static arena serves.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compare/explain/workload_count_format.h"

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
using PosixMemalign = int (*)(void**, std::size_t, std::size_t);
using Memalign = void* (*)(std::size_t, std::size_t);

Malloc next_malloc = nullptr;
Calloc next_calloc = nullptr;
Realloc next_realloc = nullptr;
Free next_free = nullptr;
PosixMemalign next_posix_memalign = nullptr;
Memalign next_aligned_alloc = nullptr;
Memalign next_memalign = nullptr;
Malloc next_valloc = nullptr;
Malloc next_pvalloc = nullptr;

// While the heap's functions are looked up, what is asked for comes from here and is never
// given back.
alignas(64) char arena[16384];
std::size_t arena_used = 0;
bool resolving = false;

bool from_arena(const void* pointer) {
  const auto* p = static_cast<const char*>(pointer);
  return p >= arena && p < arena + sizeof arena;
}

void* arena_block(std::size_t size) {
  const std::size_t start = (arena_used + 15) & ~std::size_t{15};
  if (start + size > sizeof arena) {
    return nullptr;
  }
  arena_used = start + size;
  return arena + start;
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void resolve() {
  resolving = true;
  next_malloc = next<Malloc>("malloc");
  next_calloc = next<Calloc>("calloc");
  next_realloc = next<Realloc>("realloc");
  next_free = next<Free>("free");
  next_posix_memalign = next<PosixMemalign>("posix_memalign");
  next_aligned_alloc = next<Memalign>("aligned_alloc");
  next_memalign = next<Memalign>("memalign");
  next_valloc = next<Malloc>("valloc");
  next_pvalloc = next<Malloc>("pvalloc");
  resolving = false;
}

bool ready() {
  if (next_malloc == nullptr && !resolving) {
    resolve();
  }
  return next_malloc != nullptr;
}

// The counts before this process has its slot, and where there is none left for it.
HeapsweepCountSlot unslotted{};
HeapsweepCountSlot* slot = &unslotted;
HeapsweepCountHeader* header = nullptr;

// Above 0 inside operator new or delete: the C++ library's own new calls malloc, which is the
// same call of the program's, counted once.
__thread int inside_cpp __attribute__((tls_model("initial-exec"))) = 0;

void count(HeapsweepCountKind kind, std::uint64_t bytes) {
  if (inside_cpp > 0) {
    return;
  }
  HeapsweepCountSlot* s = slot;
  __atomic_fetch_add(&s->calls[kind], 1, __ATOMIC_RELAXED);
  if (bytes != 0) {
    __atomic_fetch_add(&s->bytes, bytes, __ATOMIC_RELAXED);
  }
}

// Takes a fresh slot for this process, with what it counted before it had one.
void claim_slot() {
  if (header == nullptr) {
    return;
  }
  const std::uint32_t index = __atomic_fetch_add(&header->claimed, 1, __ATOMIC_RELAXED);
  if (index >= header->capacity) {
    slot = &unslotted;  // the companion sees more claims than slots and says so
    return;
  }
  auto* mine = reinterpret_cast<HeapsweepCountSlot*>(header + 1) + index;
  for (int k = 0; k < HEAPSWEEP_COUNT_KINDS; ++k) {
    mine->calls[k] = unslotted.calls[k];
  }
  mine->bytes = unslotted.bytes;
  unslotted = HeapsweepCountSlot{};
  __atomic_store_n(&mine->pid, static_cast<std::uint64_t>(getpid()), __ATOMIC_RELEASE);
  slot = mine;
}

// A forked process counts its own calls from the fork on, in a slot of its own.
void after_fork_in_child() {
  unslotted = HeapsweepCountSlot{};
  slot = &unslotted;
  claim_slot();
}

__attribute__((constructor)) void prepare() {
  const int saved_errno = errno;
  const char* path = std::getenv(HEAPSWEEP_COUNT_FILE_VARIABLE);
  if (path != nullptr) {
    const int file = open(path, O_RDWR | O_CLOEXEC);
    if (file >= 0) {
      void* mapped =
          mmap(nullptr, HEAPSWEEP_COUNT_FILE_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
      close(file);
      auto* h = static_cast<HeapsweepCountHeader*>(mapped);
      if (mapped != MAP_FAILED && h->magic == HEAPSWEEP_COUNT_MAGIC &&
          h->version == HEAPSWEEP_COUNT_VERSION && h->capacity <= HEAPSWEEP_COUNT_SLOTS) {
        header = h;
        claim_slot();
        pthread_atfork(nullptr, nullptr, after_fork_in_child);
      }
    }
  }
  errno = saved_errno;
}

}  // namespace

// NOLINTBEGIN: the C library's and the C++ library's names, which this library stands in front
// of.
extern "C" void* malloc(std::size_t size) {
  if (!ready()) {
    return arena_block(size);
  }
  count(HEAPSWEEP_COUNT_MALLOC, size);
  return next_malloc(size);
}

extern "C" void* calloc(std::size_t number, std::size_t size) {
  if (!ready()) {
    std::size_t bytes = 0;
    // The arena is zeroed and never reused.
    return __builtin_mul_overflow(number, size, &bytes) ? nullptr : arena_block(bytes);
  }
  count(HEAPSWEEP_COUNT_CALLOC, number * size);
  return next_calloc(number, size);
}

extern "C" void* realloc(void* pointer, std::size_t size) {
  if (!ready() || from_arena(pointer)) {
    void* moved = ready() ? next_malloc(size) : arena_block(size);
    if (moved != nullptr && pointer != nullptr) {
      const std::size_t left =
          static_cast<std::size_t>(arena + sizeof arena - static_cast<const char*>(pointer));
      std::memcpy(moved, pointer, size < left ? size : left);
    }
    return moved;
  }
  count(HEAPSWEEP_COUNT_REALLOC, size);
  return next_realloc(pointer, size);
}

extern "C" void free(void* pointer) {
  if (from_arena(pointer)) {
    return;
  }
  if (!ready()) {
    return;  // nothing the heap gave can exist before its functions are found
  }
  count(HEAPSWEEP_COUNT_FREE, 0);
  next_free(pointer);
}

extern "C" int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  if (!ready() || next_posix_memalign == nullptr) {
    return ENOMEM;
  }
  count(HEAPSWEEP_COUNT_ALIGNED, size);
  return next_posix_memalign(result, alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  if (!ready() || next_aligned_alloc == nullptr) {
    return nullptr;
  }
  count(HEAPSWEEP_COUNT_ALIGNED, size);
  return next_aligned_alloc(alignment, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  if (!ready() || next_memalign == nullptr) {
    return nullptr;
  }
  count(HEAPSWEEP_COUNT_ALIGNED, size);
  return next_memalign(alignment, size);
}

extern "C" void* valloc(std::size_t size) {
  if (!ready() || next_valloc == nullptr) {
    return nullptr;
  }
  count(HEAPSWEEP_COUNT_ALIGNED, size);
  return next_valloc(size);
}

extern "C" void* pvalloc(std::size_t size) {
  if (!ready() || next_pvalloc == nullptr) {
    return nullptr;
  }
  count(HEAPSWEEP_COUNT_ALIGNED, size);
  return next_pvalloc(size);
}

// C++'s operators by their symbol names, so that this library needs no C++ library of its own:
// each is found behind this library (the heap's own, or the C++ library's, which calls malloc),
// counted once and handed on. An exception the operator throws passes through unchanged.
#if __SIZEOF_SIZE_T__ == 8
#define HEAPSWEEP_SIZE "m"
#else
#define HEAPSWEEP_SIZE "j"
#endif

#define HEAPSWEEP_FORWARD_NEW(function, symbol, parameters, arguments)                \
  extern "C" void* function parameters __asm__(symbol);                               \
  extern "C" void* function parameters {                                              \
    static void*(*next_operator)parameters = nullptr;                                 \
    if (next_operator == nullptr) {                                                   \
      next_operator = reinterpret_cast<void*(*)parameters>(dlsym(RTLD_NEXT, symbol)); \
      if (next_operator == nullptr) {                                                 \
        abort();                                                                      \
      }                                                                               \
    }                                                                                 \
    count(HEAPSWEEP_COUNT_NEW, size);                                                 \
    ++inside_cpp;                                                                     \
    void* result = next_operator arguments;                                           \
    --inside_cpp;                                                                     \
    return result;                                                                    \
  }

#define HEAPSWEEP_FORWARD_DELETE(function, symbol, parameters, arguments)             \
  extern "C" void function parameters __asm__(symbol);                                \
  extern "C" void function parameters {                                               \
    static void(*next_operator) parameters = nullptr;                                 \
    if (next_operator == nullptr) {                                                   \
      next_operator = reinterpret_cast<void(*) parameters>(dlsym(RTLD_NEXT, symbol)); \
      if (next_operator == nullptr) {                                                 \
        abort();                                                                      \
      }                                                                               \
    }                                                                                 \
    count(HEAPSWEEP_COUNT_DELETE, 0);                                                 \
    ++inside_cpp;                                                                     \
    next_operator arguments;                                                          \
    --inside_cpp;                                                                     \
  }

// std::nothrow_t and std::align_val_t, as the operators take them.
struct NoThrow;
enum class Alignment : std::size_t;

HEAPSWEEP_FORWARD_NEW(count_new, "_Znw" HEAPSWEEP_SIZE, (std::size_t size), (size))
HEAPSWEEP_FORWARD_NEW(count_new_array, "_Zna" HEAPSWEEP_SIZE, (std::size_t size), (size))
HEAPSWEEP_FORWARD_NEW(count_new_nothrow, "_Znw" HEAPSWEEP_SIZE "RKSt9nothrow_t",
                      (std::size_t size, const NoThrow& tag), (size, tag))
HEAPSWEEP_FORWARD_NEW(count_new_array_nothrow, "_Zna" HEAPSWEEP_SIZE "RKSt9nothrow_t",
                      (std::size_t size, const NoThrow& tag), (size, tag))
HEAPSWEEP_FORWARD_NEW(count_new_aligned, "_Znw" HEAPSWEEP_SIZE "St11align_val_t",
                      (std::size_t size, Alignment alignment), (size, alignment))
HEAPSWEEP_FORWARD_NEW(count_new_array_aligned, "_Zna" HEAPSWEEP_SIZE "St11align_val_t",
                      (std::size_t size, Alignment alignment), (size, alignment))
HEAPSWEEP_FORWARD_NEW(count_new_aligned_nothrow,
                      "_Znw" HEAPSWEEP_SIZE "St11align_val_tRKSt9nothrow_t",
                      (std::size_t size, Alignment alignment, const NoThrow& tag),
                      (size, alignment, tag))
HEAPSWEEP_FORWARD_NEW(count_new_array_aligned_nothrow,
                      "_Zna" HEAPSWEEP_SIZE "St11align_val_tRKSt9nothrow_t",
                      (std::size_t size, Alignment alignment, const NoThrow& tag),
                      (size, alignment, tag))

HEAPSWEEP_FORWARD_DELETE(count_delete, "_ZdlPv", (void* pointer), (pointer))
HEAPSWEEP_FORWARD_DELETE(count_delete_array, "_ZdaPv", (void* pointer), (pointer))
HEAPSWEEP_FORWARD_DELETE(count_delete_sized, "_ZdlPv" HEAPSWEEP_SIZE,
                         (void* pointer, std::size_t size), (pointer, size))
HEAPSWEEP_FORWARD_DELETE(count_delete_array_sized, "_ZdaPv" HEAPSWEEP_SIZE,
                         (void* pointer, std::size_t size), (pointer, size))
HEAPSWEEP_FORWARD_DELETE(count_delete_nothrow, "_ZdlPvRKSt9nothrow_t",
                         (void* pointer, const NoThrow& tag), (pointer, tag))
HEAPSWEEP_FORWARD_DELETE(count_delete_array_nothrow, "_ZdaPvRKSt9nothrow_t",
                         (void* pointer, const NoThrow& tag), (pointer, tag))
HEAPSWEEP_FORWARD_DELETE(count_delete_aligned, "_ZdlPvSt11align_val_t",
                         (void* pointer, Alignment alignment), (pointer, alignment))
HEAPSWEEP_FORWARD_DELETE(count_delete_array_aligned, "_ZdaPvSt11align_val_t",
                         (void* pointer, Alignment alignment), (pointer, alignment))
HEAPSWEEP_FORWARD_DELETE(count_delete_sized_aligned, "_ZdlPv" HEAPSWEEP_SIZE "St11align_val_t",
                         (void* pointer, std::size_t size, Alignment alignment),
                         (pointer, size, alignment))
HEAPSWEEP_FORWARD_DELETE(count_delete_array_sized_aligned,
                         "_ZdaPv" HEAPSWEEP_SIZE "St11align_val_t",
                         (void* pointer, std::size_t size, Alignment alignment),
                         (pointer, size, alignment))
// NOLINTEND
