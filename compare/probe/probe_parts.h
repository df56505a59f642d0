// What the probe's pieces share: text in a fixed buffer (the heap may give nothing), the
// companion's variables, and the main program's own relocation slots as the loader left them.
// Everything is hidden: the probe defines nothing the program could bind to.
#ifndef HEAPSWEEP_COMPARE_PROBE_PROBE_PARTS_H
#define HEAPSWEEP_COMPARE_PROBE_PROBE_PARTS_H

#include <link.h>

#include <cstddef>
#include <cstdint>

namespace probe {

struct Text {
  char bytes[4096];
  std::size_t size = 0;

  void add(const char* text);
  void add(unsigned long long number);
};

// The value of the last `name=` entry of the environment, which the companion adds after those
// the run inherits (getenv would take an inherited one first); null if none.
const char* last_setting(const char* name);

// The companion's folder for this run, absolute, or null.
const char* answer_folder();

struct MainProgram {
  ElfW(Addr) base = 0;
  const ElfW(Phdr) * headers = nullptr;
  int header_count = 0;
  const ElfW(Sym) * symbols = nullptr;
  const char* names = nullptr;
  ElfW(Addr) plt_table = 0;  // DT_JMPREL
  ElfW(Addr) plt_bytes = 0;
  ElfW(Addr) table = 0;  // DT_RELA or DT_REL
  ElfW(Addr) table_bytes = 0;
};

// The main program as the loader lists it first.
MainProgram read_main_program();

// Whether `address` lies in one of the program's own loaded segments.
bool holds(const MainProgram& program, const void* address);

// Whether `address` lies in the program's part that the loader makes read-only once it has
// relocated it (RELRO).
bool read_only_after_start(const MainProgram& program, const void* address);

// The program's slots that bind a call of `name` (jump slots first, then function pointers),
// written into `slots`; returns how many there are, up to `most`.
int slots_of(const MainProgram& program, const char* name, void** slots[], int most);

// Points each of the program's slots for `name` at `stand_in`; `next` gets what they would have
// reached: the value of a slot bound already, else what the loader's lookup in the global scope
// finds, which is what a lazy slot binds to at its first call. Only the program's own calls go
// through its slots: a heap's or the C library's reach what they always did. Returns the number
// bound (0: the program has none), or -1 when one could not be written.
int bind_slots(const MainProgram& program, const char* name, void* stand_in, void*& next);

}  // namespace probe

#endif
