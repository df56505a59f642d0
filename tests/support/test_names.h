#ifndef HEAPSWEEP_TESTS_SUPPORT_TEST_NAMES_H
#define HEAPSWEEP_TESTS_SUPPORT_TEST_NAMES_H

#include <cctype>
#include <string>

// A case's description made into a GoogleTest name: "set back 1 ms" becomes "SetBack1Ms".
inline std::string test_name_from(const std::string& description) {
  std::string name;
  bool word_start = true;
  for (const char c : description) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      word_start = true;
      continue;
    }
    name += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return name;
}

// The generator GoogleTest takes, for parameters that carry a `what`.
struct NameFromWhat {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return test_name_from(info.param.what);
  }
};

#endif
