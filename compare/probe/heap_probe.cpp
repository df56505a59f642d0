// The library heapsweep-compare preloads after the heap into every measured run, to learn which
// object the program's own calls to malloc reach and whether that object keeps the blocks or
// hands them to the C library. It tells the companion in a file of the folder named by
// HEAPSWEEP_PROBE_DIR, never on the program's standard output or error.
//
// It defines no function the program could call (everything is hidden), so it binds nothing in
// place of another library; its work is done before main and after main returns, outside any
// timed cycle. It takes no memory of its own from the heap but one test block, given back.
//
// Each image that loads it appends "load ..." and "name COMM" to a file of its process when it
// starts, and "exit" (with its peak memory) when it ends through exit(): an image replaced by
// exec never writes "exit", so the last "load" of a process followed by "exit", or whose name is
// the one the process ended with, is the image that ended it.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

// The loader hands out addresses as integers (dlpi_addr, d_ptr, r_offset): reading what they
// point to takes casts from integer to pointer throughout.
// NOLINTBEGIN(performance-no-int-to-ptr)
namespace {

// Large enough that the C library's heap, if it serves the block, counts it among its bytes
// in use whichever bin it comes from; small enough to stay below its mmap threshold.
constexpr std::size_t TEST_BLOCK = 4000;

using Malloc = void* (*)(std::size_t);
using Free = void (*)(void*);

// A fixed buffer, since the probe must work under a heap whose malloc gives nothing.
struct Text {
  char bytes[4096];
  std::size_t size = 0;

  void add(const char* text) {
    for (; *text != '\0' && size + 1 < sizeof bytes; ++text) {
      bytes[size++] = *text;
    }
    bytes[size] = '\0';
  }
  void add(unsigned long number) {
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    while (count > 0 && size + 1 < sizeof bytes) {
      bytes[size++] = digits[--count];
    }
    bytes[size] = '\0';
  }
};

// The file of this process in the companion's folder: the process group's leader, which the
// companion started, apart from any child it forks.
bool answer_file(Text& path) {
  // The last entry, which the companion adds after those the run inherits: getenv would
  // take an inherited one first.
  const char* folder = nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "HEAPSWEEP_PROBE_DIR=", 20) == 0) {
      folder = *entry + 20;
    }
  }
  if (folder == nullptr || *folder != '/') {
    return false;
  }
  path.add(folder);
  if (getpid() == getpgrp()) {
    path.add("/leader");
  } else {
    path.add("/child-");
    path.add(static_cast<unsigned long>(getpid()));
  }
  return true;
}

void append_answer(const Text& line) {
  Text path;
  if (!answer_file(path)) {
    return;
  }
  const int file = open(path.bytes, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    return;
  }
  // One write of the whole line, so that lines of several processes never interleave.
  [[maybe_unused]] const ssize_t written = write(file, line.bytes, line.size);
  close(file);
}

// The main program's dynamic section entry `tag` as it stands (a size or a count).
ElfW(Addr) dynamic_value(const ElfW(Dyn) * dynamic, ElfW(Sxword) tag) {
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == tag) {
      return entry->d_un.d_val;
    }
  }
  return 0;
}

// The same for an entry that holds an address. glibc rebases these in place; a loader that
// does not leaves them relative to the program's base.
ElfW(Addr)
    dynamic_address(const dl_phdr_info& program, const ElfW(Dyn) * dynamic, ElfW(Sxword) tag) {
  const ElfW(Addr) value = dynamic_value(dynamic, tag);
  return value != 0 && value < program.dlpi_addr ? value + program.dlpi_addr : value;
}

#if __SIZEOF_POINTER__ == 8
using Relocation = ElfW(Rela);
constexpr ElfW(Sxword) TABLE_TAG = DT_RELA;
constexpr ElfW(Sxword) TABLE_SIZE_TAG = DT_RELASZ;
std::size_t symbol_of(const Relocation& r) {
  return ELF64_R_SYM(r.r_info);
}
bool binds_a_function(const Relocation& r) {
  return ELF64_R_TYPE(r.r_info) == R_X86_64_JUMP_SLOT ||
         ELF64_R_TYPE(r.r_info) == R_X86_64_GLOB_DAT;
}
#else
using Relocation = ElfW(Rel);
constexpr ElfW(Sxword) TABLE_TAG = DT_REL;
constexpr ElfW(Sxword) TABLE_SIZE_TAG = DT_RELSZ;
std::size_t symbol_of(const Relocation& r) {
  return ELF32_R_SYM(r.r_info);
}
bool binds_a_function(const Relocation& r) {
  return ELF32_R_TYPE(r.r_info) == R_386_JMP_SLOT || ELF32_R_TYPE(r.r_info) == R_386_GLOB_DAT;
}
#endif

struct MainProgram {
  ElfW(Addr) base = 0;
  const ElfW(Phdr) * headers = nullptr;
  int header_count = 0;
  bool has_slot = false;       // false: the program makes no call to malloc through the loader
  void* slot_value = nullptr;  // what the program's own slot for malloc holds
};

bool holds(const MainProgram& program, const void* address) {
  const auto at = reinterpret_cast<ElfW(Addr)>(address);
  for (int i = 0; i < program.header_count; ++i) {
    const ElfW(Phdr)& segment = program.headers[i];
    const ElfW(Addr) start = program.base + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && at >= start && at - start < segment.p_memsz) {
      return true;
    }
  }
  return false;
}

// The relocation of `table` that binds malloc in the program, if any.
void find_malloc_slot(ElfW(Addr) table, ElfW(Addr) bytes, const ElfW(Sym) * symbols,
                      const char* names, MainProgram& program) {
  const auto* relocations = reinterpret_cast<const Relocation*>(table);
  for (std::size_t i = 0; table != 0 && i < bytes / sizeof(Relocation); ++i) {
    if (binds_a_function(relocations[i]) &&
        std::strcmp(names + symbols[symbol_of(relocations[i])].st_name, "malloc") == 0) {
      program.has_slot = true;
      program.slot_value = *reinterpret_cast<void* const*>(program.base + relocations[i].r_offset);
      return;
    }
  }
}

// The loader lists the main program first.
int read_main_program(dl_phdr_info* info, std::size_t /*size*/, void* result) {
  auto& program = *static_cast<MainProgram*>(result);
  program.base = info->dlpi_addr;
  program.headers = info->dlpi_phdr;
  program.header_count = info->dlpi_phnum;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) {
      continue;
    }
    const auto* dynamic =
        reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
    const auto* symbols =
        reinterpret_cast<const ElfW(Sym)*>(dynamic_address(*info, dynamic, DT_SYMTAB));
    const auto* names = reinterpret_cast<const char*>(dynamic_address(*info, dynamic, DT_STRTAB));
    if (symbols == nullptr || names == nullptr) {
      break;
    }
    find_malloc_slot(dynamic_address(*info, dynamic, DT_JMPREL),
                     dynamic_value(dynamic, DT_PLTRELSZ), symbols, names, program);
    if (!program.has_slot) {
      find_malloc_slot(dynamic_address(*info, dynamic, TABLE_TAG),
                       dynamic_value(dynamic, TABLE_SIZE_TAG), symbols, names, program);
    }
    break;
  }
  return 1;
}

// The object holding `address`, by the path the loader opened it with; the main program by its
// executable.
void add_object_of(const MainProgram& program, const void* address, Text& line) {
  Dl_info info{};
  if (!holds(program, address) && dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
      *info.dli_fname != '\0') {
    line.add(info.dli_fname);
    return;
  }
  char self[2048];
  const ssize_t got = readlink("/proc/self/exe", self, sizeof self - 1);
  self[got > 0 ? got : 0] = '\0';
  line.add(got > 0 ? self : "?");
}

// The bytes the C library's own heap has handed out; its mallinfo2 (or the older mallinfo), not
// any the heap library defines.
std::size_t c_library_bytes_in_use() {
  using Info2 = struct mallinfo2 (*)();
  if (const auto info2 = reinterpret_cast<Info2>(dlsym(RTLD_NEXT, "mallinfo2")); info2 != nullptr) {
    const struct mallinfo2 info = info2();
    return info.uordblks + info.hblkhd;
  }
  using Info = struct mallinfo (*)();
  if (const auto info = reinterpret_cast<Info>(dlsym(RTLD_NEXT, "mallinfo")); info != nullptr) {
    const struct mallinfo old = info();
    return static_cast<std::size_t>(old.uordblks) + static_cast<std::size_t>(old.hblkhd);
  }
  return 0;
}

// "keeps", "hands-to-c-library" or "gives-nothing": what one block of the program's malloc does.
const char* what_malloc_does(Malloc program_malloc) {
  const auto program_free = reinterpret_cast<Free>(dlsym(RTLD_DEFAULT, "free"));
  const std::size_t before = c_library_bytes_in_use();
  void* block = program_malloc(TEST_BLOCK);
  if (block == nullptr) {
    return "gives-nothing";
  }
  const std::size_t after = c_library_bytes_in_use();
  if (program_free != nullptr) {
    program_free(block);
  }
  return after >= before + TEST_BLOCK ? "hands-to-c-library" : "keeps";
}

__attribute__((constructor)) void tell_which_malloc() {
  MainProgram program;
  dl_iterate_phdr(read_main_program, &program);
  // "bound": the program's slot holds the malloc it calls. A slot still aimed into the
  // program's own PLT is bound at the first call, lazily, to what the loader's lookup in the
  // global scope finds, which dlsym(RTLD_DEFAULT) repeats: "looked-up". "own": the program
  // has no slot for malloc, so its calls reach one linked into it.
  Text line;
  line.add("load ");
  if (!program.has_slot) {
    line.add("own none ");
    add_object_of(program, reinterpret_cast<const void*>(program.base), line);
  } else {
    void* resolved = program.slot_value;
    const bool lazy = resolved == nullptr || holds(program, resolved);
    if (lazy) {
      resolved = dlsym(RTLD_DEFAULT, "malloc");
    }
    line.add(lazy ? "looked-up " : "bound ");
    line.add(resolved == nullptr ? "gives-nothing"
                                 : what_malloc_does(reinterpret_cast<Malloc>(resolved)));
    line.add(" ");
    add_object_of(program, resolved, line);
  }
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
  append_answer(line);
}

// "exit PEAK": the peak resident KiB of this process. A sweep run in a process that never
// loaded the probe (a wrapper that starts heapsweep as its child without LD_PRELOAD) shows as a
// run whose peak, from wait4, no image that answered reached.
__attribute__((destructor)) void tell_exit() {
  rusage own{};
  getrusage(RUSAGE_SELF, &own);
  Text line;
  line.add("exit ");
  line.add(static_cast<unsigned long>(own.ru_maxrss));
  line.add("\n");
  append_answer(line);
}

}  // namespace
// NOLINTEND(performance-no-int-to-ptr)
