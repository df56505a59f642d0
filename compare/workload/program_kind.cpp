/*
 * Reads just enough of a file to tell whether it is ELF, its class, and whether a program header
 * names a loader. The identification bytes pick the 32-bit or 64-bit structures, and one template
 * then walks the program headers of either.
 */
#include "compare/workload/program_kind.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Enough program headers for any program the loader starts; more is not one.
constexpr unsigned MOST_HEADERS = 4096;

// A short read counts as a failure, so callers never look at a half-filled structure.
bool read_at(int file, void* into, std::size_t size, off_t at) {
  return pread(file, into, size, at) == static_cast<ssize_t>(size);
}

// Whether the program headers at `at` hold PT_INTERP.
template <typename Header, typename ProgramHeader>
bool names_interpreter(int file, const Header& header) {
  // The loop steps by the size of the structure, so a table with entries of another size cannot be
  // walked with it.
  if (header.e_phentsize != sizeof(ProgramHeader) || header.e_phnum > MOST_HEADERS) {
    return false;
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    ProgramHeader entry{};
    // With a table at offset 64 and 56-byte entries, entry 2 is read at 64 + 2 * 56 = 176.
    if (!read_at(file, &entry, sizeof entry,
                 static_cast<off_t>(header.e_phoff + i * sizeof(ProgramHeader)))) {
      return false;
    }
    if (entry.p_type == PT_INTERP) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProgramKind program_kind(const std::string& path) {
  ProgramKind kind;
  // Non-blocking: a FIFO planted where a program was named must not hold the comparison.
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0) {
    kind.error = std::strerror(errno);
    return kind;
  }
  unsigned char ident[EI_NIDENT] = {};
  if (!read_at(file, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    kind.error = "not an ELF file";
  } else if (ident[EI_CLASS] == ELFCLASS64) {
    Elf64_Ehdr header{};
    kind.elf = read_at(file, &header, sizeof header, 0);
    kind.bits = 64;
    // The program headers are looked at only once the whole file header was read, as their offset
    // and count come from it.
    kind.has_interpreter = kind.elf && names_interpreter<Elf64_Ehdr, Elf64_Phdr>(file, header);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    Elf32_Ehdr header{};
    kind.elf = read_at(file, &header, sizeof header, 0);
    kind.bits = 32;
    kind.has_interpreter = kind.elf && names_interpreter<Elf32_Ehdr, Elf32_Phdr>(file, header);
  } else {
    kind.error = "an ELF file of no known class";
  }
  if (!kind.elf && kind.error.empty()) {
    kind.error = "its ELF header is cut short";
  }
  close(file);
  return kind;
}
