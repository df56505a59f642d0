#include "compare/run/environment.h"

#include <unistd.h>

#include <algorithm>
#include <set>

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
  std::set<std::string> taken;
  for (const std::string& setting : settings) {
    taken.insert(name_of(setting));
  }
  std::vector<std::string> environment;
  for (const std::string& entry : inherited) {
    const std::string name = name_of(entry);
    if (!is_heap_variable(name) && taken.insert(name).second) {
      environment.push_back(entry);
    }
  }
  if (!preload.empty()) {
    environment.push_back("LD_PRELOAD=" + preload);
  }
  // A setting given twice is refused on the command line; here too only the first counts.
  std::set<std::string> set;
  for (const std::string& setting : settings) {
    if (set.insert(name_of(setting)).second) {
      environment.push_back(setting);
    }
  }
  return environment;
}

std::vector<std::string> left_out_variables(const std::vector<std::string>& inherited) {
  std::vector<std::string> names;
  for (const std::string& entry : inherited) {
    const std::string name = name_of(entry);
    if (is_heap_variable(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

std::string left_out_note(const std::string& name) {
  const std::string note = "note: " + name + " is left out of every run's environment: ";
  if (name == "LD_PRELOAD") {
    return note +
           "each run preloads its heap's library alone; compare a library of yours with "
           "--heap NAME=PATH";
  }
  if (starts_with(name, "LD_")) {
    return note + "the loader's variables decide which heap runs";
  }
  return note + "give a heap's settings with --variant";
}
