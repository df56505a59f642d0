#include "compare/export/size_label.h"

std::string size_label(std::uint64_t block_size) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Every size of the sweep is a power of two, so whole units divide it exactly.
  while (unit < 4 && block_size >= 1024 && block_size % 1024 == 0) {
    block_size /= 1024;
    ++unit;
  }
  return std::to_string(block_size) + " " + units[unit];
}
