// The argument and environment arrays that posix_spawn and execve take, over strings that the
// caller keeps alive and unchanged while they are used.
#ifndef HEAPSWEEP_COMPARE_RUN_ARGUMENT_POINTERS_H
#define HEAPSWEEP_COMPARE_RUN_ARGUMENT_POINTERS_H

#include <string>
#include <vector>

// Each string's characters, then the null pointer that ends the array.
inline std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (std::string& s : strings) {
    pointers.push_back(s.data());
  }
  pointers.push_back(nullptr);
  return pointers;
}

#endif
