/*
 * Reads an ELF file whole into memory and decides from its headers and dynamic symbol table
 * whether it can be preloaded as a program's heap. read_elf checks kind, size, magic and byte
 * order in turn, then picks the 32- or 64-bit layout for read_symbols, which fills an ElfFacts.
 * heap_library_problem first rules out paths that LD_PRELOAD cannot carry, then compares the
 * library's facts with the program's. The errors of read_elf are text with no subject, such as
 * "cannot be read", so its caller puts the path before them.
 */
#include "compare/heap_library.h"

#include <elf.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

#include "compare/read/excerpt.h"

namespace {

// Larger files are not taken for libraries: they would only be read in vain.
constexpr std::streamoff LARGEST_FILE = std::streamoff{1} << 30;

template <typename T>
bool read_at(const std::vector<char>& bytes, std::uint64_t offset, T& value) {
  // Subtracting only after the first test keeps the unsigned difference from wrapping, where
  // offset + sizeof(T) could. With 100 bytes, offset 96 and an 8-byte T, 4 bytes are left, so the
  // read is refused.
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return false;
  }
  // A file offset need not suit T's alignment, so the bytes are copied, not read through a cast
  // pointer.
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

// The dynamic symbol table, read with the layout of one ELF class.
template <typename Header, typename Section, typename Symbol>
std::string read_symbols(const std::vector<char>& bytes, ElfFacts& facts) {
  Header header{};
  if (!read_at(bytes, 0, header)) {
    return "its ELF header is cut short";
  }
  facts.machine = header.e_machine;
  facts.type = header.e_type;
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    Section table{};
    Section names{};
    if (!read_at(bytes, header.e_shoff + i * sizeof(Section), table)) {
      return "its section headers are cut short";
    }
    if (table.sh_type != SHT_DYNSYM) {
      continue;
    }
    // In a dynamic symbol section sh_link is the index of the section that holds the names.
    if (!read_at(bytes, header.e_shoff + table.sh_link * sizeof(Section), names) ||
        names.sh_offset > bytes.size() || bytes.size() - names.sh_offset < names.sh_size) {
      return "its dynamic symbol names are cut short";
    }
    const std::string_view strings(bytes.data() + names.sh_offset, names.sh_size);
    // Steps by whole entries: a 50-byte table of 24-byte symbols gives two, and the last 2 bytes
    // are passed over.
    for (std::uint64_t at = table.sh_offset; at + sizeof(Symbol) <= table.sh_offset + table.sh_size;
         at += sizeof(Symbol)) {
      Symbol symbol{};
      if (!read_at(bytes, at, symbol) || symbol.st_name >= strings.size()) {
        return "its dynamic symbols are cut short";
      }
      const std::string_view rest = strings.substr(symbol.st_name);
      const std::string name(rest.substr(0, rest.find('\0')));
      facts.dynamic_symbols.insert(name);
      // The low four bits are the type and the high four the binding: 0x12 is a global (1)
      // function (2).
      const unsigned type = symbol.st_info & 0xfU;
      // An undefined symbol is one the file imports, so a library that merely calls malloc does
      // not count as defining it.
      if (symbol.st_shndx != SHN_UNDEF && (type == STT_FUNC || type == STT_GNU_IFUNC)) {
        facts.defined_functions.insert(name);
      }
    }
  }
  return "";
}

}  // namespace

ElfReading read_elf(const std::string& path) {
  // A FIFO (a script's interpreter line can name anything) would block the open below.
  std::error_code failed;
  if (std::filesystem::exists(path, failed) && !std::filesystem::is_regular_file(path, failed)) {
    return {std::nullopt, "is not a regular file"};
  }
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    return {std::nullopt, "cannot be read"};
  }
  const std::streamoff size = in.tellg();
  // Refusing fewer than EI_NIDENT bytes lets the magic, EI_DATA and EI_CLASS be indexed below
  // without further tests; a failed tellg, -1, ends here too.
  if (size < EI_NIDENT || size > LARGEST_FILE) {
    return {std::nullopt, "is not an ELF file"};
  }
  std::vector<char> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  if (!in.read(bytes.data(), size)) {
    return {std::nullopt, "cannot be read"};
  }
  if (std::memcmp(bytes.data(), ELFMAG, SELFMAG) != 0) {
    return {std::nullopt, "is not an ELF file"};
  }
  // Only files of this machine's byte order can be loaded here.
  const std::uint16_t probe = 1;
  const bool little_endian = *reinterpret_cast<const unsigned char*>(&probe) == 1;
  // read_symbols copies the header fields as they stand, with no byte swapping.
  if (bytes[EI_DATA] != (little_endian ? ELFDATA2LSB : ELFDATA2MSB)) {
    return {std::nullopt, "is an ELF file of the other byte order"};
  }
  ElfFacts facts;
  std::string error;
  if (bytes[EI_CLASS] == ELFCLASS64) {
    facts.bits = 64;
    error = read_symbols<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(bytes, facts);
  } else if (bytes[EI_CLASS] == ELFCLASS32) {
    facts.bits = 32;
    error = read_symbols<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(bytes, facts);
  } else {
    return {std::nullopt, "is an ELF file of no known class"};
  }
  if (!error.empty()) {
    return {std::nullopt, "is a damaged ELF file: " + error};
  }
  return {facts, ""};
}

std::string script_interpreter(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line.rfind("#!", 0) != 0) {
    return "";
  }
  const std::size_t start = line.find_first_not_of(" \t", 2);
  if (start == std::string::npos) {
    return "";
  }
  // With no blank after the name the search gives npos, and substr cuts the huge count to the
  // line's end. "#! /usr/bin/env python3" gives "/usr/bin/env".
  return line.substr(start, line.find_first_of(" \t\r", start) - start);
}

std::string heap_library_problem(const std::string& path, const ElfFacts& program) {
  // This test comes first because the messages after it show the path as it stands.
  if (std::any_of(path.begin(), path.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) == 0x7f;
      })) {
    return quoted_excerpt(path) + " has a control character in its path";
  }
  // LD_PRELOAD separates its entries with spaces and colons.
  if (path.find_first_of(" :") != std::string::npos) {
    return path + " has a space or ':' in its path, which LD_PRELOAD cannot carry";
  }
  // The loader reads $ORIGIN, $LIB and $PLATFORM in a preloaded path as its own: the file it
  // loaded would be another than the one checked here.
  if (path.find('$') != std::string::npos) {
    return path +
           " has a '$' in its path, which the loader expands in LD_PRELOAD ($ORIGIN, $LIB, "
           "$PLATFORM), so that it would preload another file";
  }
  const ElfReading library = read_elf(path);
  if (!library.facts) {
    return path + " " + library.error;
  }
  if (library.facts->type != ET_DYN) {
    return path + " is not a shared library";
  }
  if (library.facts->bits != program.bits || library.facts->machine != program.machine) {
    return path + " is a " + std::to_string(library.facts->bits) +
           "-bit library of another machine or class than the " + std::to_string(program.bits) +
           "-bit program";
  }
  for (const char* function : {"malloc", "free"}) {
    if (!library.facts->defined_functions.contains(function)) {
      return path + " defines no " + function + ", so it cannot be a heap";
    }
  }
  return "";
}

bool has_address_sanitizer(const ElfFacts& program) {
  // Looks among all the names, since a program that uses the shared runtime only imports this one.
  return program.dynamic_symbols.contains("__asan_init");
}
