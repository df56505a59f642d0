/*
 * Finds the relocation slots through which the main program calls a named function and points them
 * at a replacement. read_main_program first gathers the load base, program headers, symbols and
 * relocation tables into a MainProgram, and the slot functions work only from that record, so it
 * must be filled before they are called. bind_slots then finds the slots, settles where they would
 * have led and overwrites them. Text and the environment lookups work in a fixed buffer or in
 * place and take no heap memory.
 */
#include "compare/probe/probe_parts.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

// The loader hands out addresses as integers (dlpi_addr, d_ptr, r_offset): reading what they
// point to takes casts from integer to pointer throughout.
// NOLINTBEGIN(performance-no-int-to-ptr)
namespace probe {

void Text::add(const char* text) {
  // One byte stays reserved for the terminator, so size never passes 4095 and longer text is cut
  // there.
  for (; *text != '\0' && size + 1 < sizeof bytes; ++text) {
    bytes[size++] = *text;
  }
  bytes[size] = '\0';
}

void Text::add(unsigned long long number) {
  char digits[24];
  int count = 0;
  // Digits come out lowest first, 120 as '0', '2', '1', and the second loop writes them back in
  // reverse. Testing at the end lets 0 still give one digit.
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0 && size + 1 < sizeof bytes) {
    bytes[size++] = digits[--count];
  }
  bytes[size] = '\0';
}

const char* last_setting(const char* name) {
  const std::size_t length = std::strlen(name);
  const char* value = nullptr;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The '=' must follow directly, or a longer variable that begins with `name` would match too.
    // A later match replaces an earlier one, and the result points into the environment itself.
    if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=') {
      value = *entry + length + 1;
    }
  }
  return value;
}

const char* answer_folder() {
  const char* folder = last_setting("HEAPSWEEP_PROBE_DIR");
  // An empty value fails the '/' test as well, so it counts as no folder.
  return folder != nullptr && *folder == '/' ? folder : nullptr;
}

namespace {

// The main program's dynamic section entry `tag` as it stands (a size or a count).
ElfW(Addr) dynamic_value(const ElfW(Dyn) * dynamic, ElfW(Sxword) tag) {
  for (const ElfW(Dyn)* entry = dynamic; entry->d_tag != DT_NULL; ++entry) {
    if (entry->d_tag == tag) {
      return entry->d_un.d_val;
    }
  }
  // A missing tag reads as 0, which the callers take as "no such table".
  return 0;
}

// The same for an entry that holds an address. glibc rebases these in place; a loader that
// does not leaves them relative to the program's base.
ElfW(Addr) dynamic_address(ElfW(Addr) base, const ElfW(Dyn) * dynamic, ElfW(Sxword) tag) {
  const ElfW(Addr) value = dynamic_value(dynamic, tag);
  // With base 0x5000, a value of 0x300 is still relative and becomes 0x5300, while 0x5300 is left
  // alone. 0 stays 0, so that a missing entry does not turn into the base address.
  return value != 0 && value < base ? value + base : value;
}

#if __SIZEOF_POINTER__ == 8
using Relocation = ElfW(Rela);
constexpr ElfW(Sxword) TABLE_TAG = DT_RELA;
constexpr ElfW(Sxword) TABLE_SIZE_TAG = DT_RELASZ;
std::size_t symbol_of(const Relocation& r) {
  return ELF64_R_SYM(r.r_info);
}
bool binds_a_function(const Relocation& r) {
  // Both types make the loader store the symbol's plain address in the slot, so a replacement
  // address can be written there as it is.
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

// Fills the MainProgram behind `result`. An object without a dynamic segment leaves the symbols
// and names null, for which slots_of returns 0.
int read_first_object(dl_phdr_info* info, std::size_t /*size*/, void* result) {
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
    program.symbols =
        reinterpret_cast<const ElfW(Sym)*>(dynamic_address(info->dlpi_addr, dynamic, DT_SYMTAB));
    program.names =
        reinterpret_cast<const char*>(dynamic_address(info->dlpi_addr, dynamic, DT_STRTAB));
    program.plt_table = dynamic_address(info->dlpi_addr, dynamic, DT_JMPREL);
    program.plt_bytes = dynamic_value(dynamic, DT_PLTRELSZ);
    program.table = dynamic_address(info->dlpi_addr, dynamic, TABLE_TAG);
    program.table_bytes = dynamic_value(dynamic, TABLE_SIZE_TAG);
    break;
  }
  // A non-zero return ends dl_iterate_phdr's walk, so the libraries that follow cannot overwrite
  // these fields.
  return 1;  // the loader lists the main program first
}

// Appends to `slots` from index `count` on and returns the new total, so that calls for two tables
// can be chained. A table address of 0 adds nothing.
int add_slots(const MainProgram& program, ElfW(Addr) table, ElfW(Addr) bytes, const char* name,
              void** slots[], int count, int most) {
  const auto* relocations = reinterpret_cast<const Relocation*>(table);
  for (std::size_t i = 0; table != 0 && i < bytes / sizeof(Relocation) && count < most; ++i) {
    if (binds_a_function(relocations[i]) &&
        std::strcmp(program.names + program.symbols[symbol_of(relocations[i])].st_name, name) ==
            0) {
      slots[count++] = reinterpret_cast<void**>(program.base + relocations[i].r_offset);
    }
  }
  return count;
}

}  // namespace

MainProgram read_main_program() {
  MainProgram program;
  dl_iterate_phdr(read_first_object, &program);
  return program;
}

bool holds(const MainProgram& program, const void* address) {
  const auto at = reinterpret_cast<ElfW(Addr)>(address);
  for (int i = 0; i < program.header_count; ++i) {
    const ElfW(Phdr)& segment = program.headers[i];
    const ElfW(Addr) start = program.base + segment.p_vaddr;
    // The lower bound is tested first because the subtraction is unsigned and would wrap below the
    // start. A segment at 0x1000 of 0x200 bytes holds 0x11ff but not 0x1200.
    if (segment.p_type == PT_LOAD && at >= start && at - start < segment.p_memsz) {
      return true;
    }
  }
  return false;
}

bool read_only_after_start(const MainProgram& program, const void* address) {
  const auto at = reinterpret_cast<ElfW(Addr)>(address);
  for (int i = 0; i < program.header_count; ++i) {
    const ElfW(Phdr)& segment = program.headers[i];
    const ElfW(Addr) start = program.base + segment.p_vaddr;
    if (segment.p_type == PT_GNU_RELRO && at >= start && at - start < segment.p_memsz) {
      return true;
    }
  }
  return false;
}

int slots_of(const MainProgram& program, const char* name, void** slots[], int most) {
  if (program.symbols == nullptr || program.names == nullptr) {
    return 0;
  }
  const int count = add_slots(program, program.plt_table, program.plt_bytes, name, slots, 0, most);
  return add_slots(program, program.table, program.table_bytes, name, slots, count, most);
}

namespace {

// Stores `value` in one slot, opening its page for writing first when the loader has made it
// read-only; false means the slot was left unchanged.
bool write_slot(const MainProgram& program, void** slot, void* value) {
  if (!read_only_after_start(program, slot)) {
    *slot = value;
    return true;
  }
  const long page = sysconf(_SC_PAGESIZE);
  // mprotect needs a page-aligned start: with 4096-byte pages, a slot at 0x5fd8 gives 0x5000.
  auto* start = reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(slot) &
                                        ~static_cast<std::uintptr_t>(page - 1));
  if (mprotect(start, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE) != 0) {
    return false;
  }
  *slot = value;
  mprotect(start, static_cast<std::size_t>(page), PROT_READ);
  return true;
}

}  // namespace

int bind_slots(const MainProgram& program, const char* name, void* stand_in, void*& next) {
  void** slots[8];
  const int count = slots_of(program, name, slots, 8);
  if (count == 0) {
    return 0;
  }
  void* target = *slots[0];
  if (target == nullptr || holds(program, target)) {
    target = dlsym(RTLD_DEFAULT, name);
  }
  if (target == nullptr) {
    return -1;
  }
  next = target;
  for (int i = 0; i < count; ++i) {
    if (!write_slot(program, slots[i], stand_in)) {
      return -1;
    }
  }
  return count;
}

}  // namespace probe
// NOLINTEND(performance-no-int-to-ptr)
