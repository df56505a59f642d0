/*
 * Loads a whole ELF file into memory and collects the library names its dynamic section asks for.
 * The class byte in the file's identification picks the 32-bit or 64-bit record layouts, and one
 * template walks either kind. Every header and entry is copied out through a bounds check, so a
 * truncated file yields fewer names or none instead of a read past the buffer.
 */
#include "compare/probe/needed_libraries.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Subtracts instead of adding offset and size, so a huge offset taken from the file cannot wrap
// around and pass the check.
template <typename T>
bool read_at(const std::string& bytes, std::uint64_t offset, T& value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
    return false;
  }
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return true;
}

template <typename Header, typename Section, typename Dynamic>
std::vector<std::string> needed_in(const std::string& bytes) {
  std::vector<std::string> needed;
  Header header{};
  if (!read_at(bytes, 0, header)) {
    return needed;
  }
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    // A dynamic section's sh_link is the index of the section header of its string table, which
    // holds the names.
    Section dynamic{};
    Section names{};
    if (!read_at(bytes, header.e_shoff + i * sizeof(Section), dynamic) ||
        dynamic.sh_type != SHT_DYNAMIC ||
        !read_at(bytes, header.e_shoff + dynamic.sh_link * sizeof(Section), names)) {
      continue;
    }
    for (std::uint64_t at = dynamic.sh_offset;
         at + sizeof(Dynamic) <= dynamic.sh_offset + dynamic.sh_size; at += sizeof(Dynamic)) {
      Dynamic entry{};
      if (!read_at(bytes, at, entry) || entry.d_tag == DT_NULL) {
        break;
      }
      // d_val counts from the start of the string table: with the table at 1000 and d_val 25, the
      // name begins at byte 1025 of the file.
      const std::uint64_t name = names.sh_offset + entry.d_un.d_val;
      if (entry.d_tag == DT_NEEDED && name < bytes.size() && entry.d_un.d_val < names.sh_size) {
        needed.emplace_back(bytes.c_str() + name,
                            strnlen(bytes.c_str() + name, bytes.size() - name));
      }
    }
  }
  return needed;
}

}  // namespace

std::vector<std::string> needed_libraries(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened leaves `bytes` empty and ends here too.
  if (bytes.size() < EI_NIDENT || bytes.compare(0, SELFMAG, ELFMAG) != 0) {
    return {};
  }
  if (bytes[EI_CLASS] == ELFCLASS64) {
    return needed_in<Elf64_Ehdr, Elf64_Shdr, Elf64_Dyn>(bytes);
  }
  return needed_in<Elf32_Ehdr, Elf32_Shdr, Elf32_Dyn>(bytes);
}

std::string sanitizer_runtime_of(const std::string& path) {
  for (const std::string& name : needed_libraries(path)) {
    if (name.rfind("libasan.so", 0) == 0) {
      return name;
    }
  }
  return "";
}
