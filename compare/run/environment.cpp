#include "compare/run/environment.h"

#include <unistd.h>

namespace {

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

std::vector<std::string> inherited_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return environment;
}

bool is_heap_variable(const std::string& name) {
  return starts_with(name, "LD_") || name == "GLIBC_TUNABLES" || starts_with(name, "MALLOC_") ||
         starts_with(name, "MIMALLOC_") || starts_with(name, "TCMALLOC_");
}

std::vector<std::string> run_environment(const std::vector<std::string>& inherited,
                                         const std::string& preload,
                                         const std::vector<std::string>& settings) {
  std::vector<std::string> environment;
  for (const std::string& entry : inherited) {
    if (!is_heap_variable(name_of(entry))) {
      environment.push_back(entry);
    }
  }
  if (!preload.empty()) {
    environment.push_back("LD_PRELOAD=" + preload);
  }
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

std::vector<std::string> left_out_variables(const std::vector<std::string>& inherited) {
  std::vector<std::string> names;
  for (const std::string& entry : inherited) {
    const std::string name = name_of(entry);
    if (is_heap_variable(name) && name != "LD_PRELOAD") {
      names.push_back(name);
    }
  }
  return names;
}
