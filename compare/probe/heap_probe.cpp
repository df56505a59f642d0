// The library heapsweep-compare preloads after the heap into every measured run, to learn which
// object the program's own calls to malloc reach, whether that object keeps blocks of the sizes
// the run measures or hands them to the C library, and to keep the program's own clock readings
// (probe_clock.h). It tells the companion in files of the folder named by HEAPSWEEP_PROBE_DIR,
// never on the program's standard output or error.
//
// It defines no function the program could call (everything is hidden), so it binds nothing in
// place of another library; apart from the clock readings, its work is done before main and
// after main returns, outside any timed cycle. The blocks it tries are taken in a child
// process, so the run's heap starts as it would without the probe; the companion asks only the
// first run of each heap for them (HEAPSWEEP_PROBE_TRY_BLOCKS), since a fork costs a short run
// more than its sweep. A capped run's sweep it ends after the run's largest size
// (capped_sweep.h).
//
// Each image that loads it appends "load ...", "blocks ...", "readings ...", "name COMM" and
// "faults N" to a file of its process when it starts, and "exit" (with its peak memory) when it
// ends through exit().
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compare/probe/blocks_kept.h"
#include "compare/probe/capped_sweep.h"
#include "compare/probe/probe_clock.h"
#include "compare/probe/probe_parts.h"

// NOLINTBEGIN(performance-no-int-to-ptr)
namespace {

using probe::append_answer;
using probe::c_library_bytes_in_use;
using probe::MainProgram;
using probe::Text;

// The block that tells a heap that gives nothing: large enough that the C library's heap counts
// it among its bytes in use whichever bin serves it.
constexpr std::size_t FIRST_BLOCK = 4000;

using Malloc = void* (*)(std::size_t);
using Free = void (*)(void*);

// The slot of the program's own calls to malloc, or null: it has a malloc linked into it.
void* malloc_slot_value(const MainProgram& program) {
  void** slots[1];
  return probe::slots_of(program, "malloc", slots, 1) == 1 ? *slots[0] : nullptr;
}

// The object holding `address`, by the path the loader opened it with; the main program by its
// executable.
void add_object_of(const MainProgram& program, const void* address, Text& line) {
  Dl_info info{};
  if (!probe::holds(program, address) && dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
      *info.dli_fname != '\0') {
    line.add(info.dli_fname);
    return;
  }
  char self[2048];
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  self[got > 0 ? got : 0] = '\0';
  line.add(got > 0 ? self : "?");
}

// Exit statuses of the child that tries the blocks.
constexpr int KEEPS_ALL = 0;
constexpr int GIVES_NOTHING = 1;
constexpr int HANDS_OVER = 64;  // + the power of two of the first block handed to the C library
constexpr int REFUSED = 128;    // + the power of two of the first block refused: larger untried

// In the child: the first block, then every power of two up to the largest of the run, in the
// sweep's order, each given back before the next, as the sweep does under its limit. `trying`
// tells the parent the power being tried, should the heap end the child there.
[[noreturn]] void try_blocks(Malloc program_malloc, Free program_free, std::uint64_t largest,
                             volatile int* trying) {
  void* first = program_malloc(FIRST_BLOCK);
  if (first == nullptr) {
    _exit(GIVES_NOTHING);
  }
  if (program_free != nullptr) {
    program_free(first);
  }
  for (int power = 0; (std::uint64_t{1} << power) <= largest; ++power) {
    const std::size_t size = std::size_t{1} << power;
    if (size != (std::uint64_t{1} << power)) {
      _exit(REFUSED + power);  // beyond a 32-bit address space
    }
    *trying = power;
    const std::size_t before = c_library_bytes_in_use();
    void* block = program_malloc(size);
    if (block == nullptr) {
      _exit(REFUSED + power);
    }
    const std::size_t after = c_library_bytes_in_use();
    if (after >= before + size) {
      _exit(HANDS_OVER + power);
    }
    if (program_free != nullptr) {
      program_free(block);
    }
  }
  _exit(KEEPS_ALL);
}

// "keeps", "hands-to-c-library", "gives-nothing" or "untried", then the blocks line: "blocks
// LARGEST HANDED-OVER REFUSED CHILD-FAULTS" (0 for none), for the run's heap as the program
// calls it. A heap that ends the child on a block refused it, as it would end the sweep there.
void add_what_malloc_does(Malloc program_malloc, Text& line, Text& blocks) {
  const auto program_free = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "free"));
  // The largest block of the run, past which a capped run ends (capped_sweep.h).
  const std::uint64_t largest = probe::size_setting("HEAPSWEEP_PROBE_LARGEST");
  void* shared =
      mmap(nullptr, sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  auto* trying = shared == MAP_FAILED ? nullptr : static_cast<volatile int*>(shared);
  if (trying != nullptr) {
    *trying = -1;
  }
  const pid_t child = trying == nullptr ? -1 : fork();
  if (child == 0) {
    try_blocks(program_malloc, program_free, largest, trying);
  }
  int status = 0;
  pid_t waited = -1;
  rusage usage{};
  while (child > 0 && (waited = wait4(child, &status, 0, &usage)) < 0 && errno == EINTR) {
  }
  int code = -1;
  if (child > 0 && waited == child && WIFEXITED(status)) {
    code = WEXITSTATUS(status);
  } else if (child > 0 && waited == child && WIFSIGNALED(status) && *trying >= 0) {
    code = REFUSED + *trying;
  }
  if (trying != nullptr) {
    munmap(shared, sizeof(int));
  }
  blocks.add("blocks ");
  blocks.add(static_cast<unsigned long long>(largest));
  if (code < 0) {
    line.add("untried");
    blocks.add(" 0 0 0");
    return;
  }
  line.add(code == GIVES_NOTHING                          ? "gives-nothing"
           : code >= HANDS_OVER && code < HANDS_OVER + 64 ? "hands-to-c-library"
                                                          : "keeps");
  blocks.add(" ");
  blocks.add(code >= HANDS_OVER && code < REFUSED ? 1ULL << (code - HANDS_OVER) : 0ULL);
  blocks.add(" ");
  blocks.add(code >= REFUSED && code < REFUSED + 64 ? 1ULL << (code - REFUSED) : 0ULL);
  // The child's page faults count among the run's, though it ran no part of the sweep.
  blocks.add(" ");
  blocks.add(static_cast<unsigned long long>(usage.ru_minflt) +
             static_cast<unsigned long long>(usage.ru_majflt));
}

__attribute__((constructor)) void tell_which_malloc() {
  const int saved_errno = errno;
  const MainProgram program = probe::read_main_program();
  // "bound": the program's slot holds the malloc it calls. A slot still aimed into the
  // program's own PLT is bound at the first call, lazily, to what the loader's lookup in the
  // global scope finds, which dlsym(RTLD_DEFAULT) repeats: "looked-up". "own": the program
  // has no slot for malloc, so its calls reach one linked into it.
  void** slots[1];
  const bool has_slot = probe::slots_of(program, "malloc", slots, 1) == 1;
  Text line;
  Text blocks;
  line.add("load ");
  if (!has_slot) {
    line.add("own none ");
    add_object_of(program, reinterpret_cast<const void*>(program.base), line);
  } else {
    void* resolved = malloc_slot_value(program);
    const bool lazy = resolved == nullptr || probe::holds(program, resolved);
    if (lazy) {
      resolved = dlsym(RTLD_DEFAULT, "malloc");
    }
    line.add(lazy ? "looked-up " : "bound ");
    const char* try_blocks = probe::last_setting("HEAPSWEEP_PROBE_TRY_BLOCKS");
    if (resolved == nullptr) {
      line.add("gives-nothing");
    } else if (try_blocks != nullptr && std::strcmp(try_blocks, "0") == 0) {
      // An earlier run of the heap tried them: no child is forked.
      line.add("tried-before");
    } else {
      add_what_malloc_does(reinterpret_cast<Malloc>(resolved), line, blocks);
    }
    line.add(" ");
    add_object_of(program, resolved, line);
  }
  if (blocks.size != 0) {
    line.add("\n");
    line.add(blocks.bytes);
  }
  line.add("\n");
  probe::start_readings(program, line);
  // The kernel's name for this image, which the companion compares with the name the process
  // ended with: an image replaced by exec before it could say "exit" is told apart.
  line.add("\nname ");
  char name[32] = {};
  const int file = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    const ssize_t got = read(file, name, sizeof name - 1);
    name[got > 0 ? got : 0] = '\0';
    close(file);
  }
  line.add(name);  // ends in a line feed
  // The faults so far, for an image that ends without exit() (a shell's _exit) and so never
  // says its last.
  rusage own{};
  getrusage(RUSAGE_SELF, &own);
  line.add("faults ");
  line.add(static_cast<unsigned long long>(own.ru_minflt) +
           static_cast<unsigned long long>(own.ru_majflt));
  line.add("\n");
  append_answer(line);
  errno = saved_errno;
}

// "exit PEAK FAULTS": the peak resident KiB of this process and the page faults it took, which
// the companion holds against the run's: a process of the run that never loaded the probe shows
// as faults no image that answered took.
__attribute__((destructor)) void tell_exit() {
  rusage own{};
  getrusage(RUSAGE_SELF, &own);
  Text line;
  line.add("exit ");
  line.add(static_cast<unsigned long long>(own.ru_maxrss));
  line.add(" ");
  line.add(static_cast<unsigned long long>(own.ru_minflt) +
           static_cast<unsigned long long>(own.ru_majflt));
  line.add("\n");
  append_answer(line);
}

}  // namespace
// NOLINTEND(performance-no-int-to-ptr)
