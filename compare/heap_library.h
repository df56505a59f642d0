// What an ELF file says about itself: enough to tell whether a library can stand in for the
// program's heap, and whether the program was built with a sanitizer that owns the heap.
#ifndef HEAPSWEEP_COMPARE_HEAP_LIBRARY_H
#define HEAPSWEEP_COMPARE_HEAP_LIBRARY_H

#include <cstdint>
#include <optional>
#include <set>
#include <string>

struct ElfFacts {
  int bits = 0;  // 32 or 64
  std::uint16_t machine = 0;
  std::uint16_t type = 0;                   // ET_DYN, ET_EXEC, ...
  std::set<std::string> defined_functions;  // in the dynamic symbol table
  std::set<std::string> dynamic_symbols;    // every name there, defined or not
};

struct ElfReading {
  std::optional<ElfFacts> facts;
  std::string error;  // why the file is not a readable ELF file
};

ElfReading read_elf(const std::string& path);

// The interpreter named on a script's "#!" line, or "" when there is none.
std::string script_interpreter(const std::string& path);

// Why the library at `path` (absolute) cannot be preloaded in place of the heap of a program
// described by `program`, or "": the loader must find it, load it into the program, and it
// must define malloc and free.
std::string heap_library_problem(const std::string& path, const ElfFacts& program);

// Whether the program carries AddressSanitizer, whose heap no preloaded library replaces.
bool has_address_sanitizer(const ElfFacts& program);

#endif
