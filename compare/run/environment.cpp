/*
 * Builds a run's environment by filtering the inherited entries, then appending the preload and
 * the settings. The filter, the replacement by settings and the duplicate check compare names
 * through variable_identity, so they agree on what counts as one variable, while entries are
 * passed on as spelt. left_out_variables applies the same filter test to collect the dropped names
 * that left_out_note explains.
 */
#include "compare/run/environment.h"

#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

namespace {

bool starts_with(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

std::string name_of(const std::string& entry) {
  // Without '=', find returns npos and substr yields the whole entry.
  return entry.substr(0, entry.find('='));
}

// The variable that a NAME=VALUE entry sets, as variable_identity gives it; an entry without '='
// sets none (getenv skips it), so it takes no variable's place.
std::optional<std::string> variable_of(const std::string& entry) {
  if (entry.find('=') == std::string::npos) {
    return std::nullopt;
  }
  return variable_identity(name_of(entry));
}

}  // namespace

std::string variable_identity(const std::string& name) {
  constexpr std::string_view MIMALLOC = "MIMALLOC_";
  std::string capitals = name;
  std::transform(capitals.begin(), capitals.end(), capitals.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  // The capitals only decide the match: a name such as Path comes back unchanged.
  return capitals.rfind(MIMALLOC, 0) == 0 ? capitals : name;
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  return environment;
}

bool is_heap_variable(const std::string& name) {
  const std::string variable = variable_identity(name);
  return starts_with(variable, "LD_") || variable == "GLIBC_TUNABLES" ||
         starts_with(variable, "MALLOC_") || starts_with(variable, "MIMALLOC_") ||
         starts_with(variable, "TCMALLOC_");
}

std::vector<std::string> run_environment(const std::vector<std::string>& inherited,
                                         const std::string& preload,
                                         const std::vector<std::string>& settings) {
  // Seeded with the settings' names, so an inherited entry that a setting replaces fails to insert
  // below. Inherited A=1, A=2, B=3 with the setting B=4 gives A=1, B=4.
  std::set<std::string> taken;
  for (const std::string& setting : settings) {
    taken.insert(variable_identity(name_of(setting)));
  }
  std::vector<std::string> environment;
  for (const std::string& entry : inherited) {
    if (is_heap_variable(name_of(entry))) {
      continue;
    }
    const std::optional<std::string> variable = variable_of(entry);
    if (!variable || taken.insert(*variable).second) {
      environment.push_back(entry);
    }
  }
  if (!preload.empty()) {
    environment.push_back("LD_PRELOAD=" + preload);
  }
  // A setting given twice is refused on the command line; here too only the first counts.
  std::set<std::string> set;
  // `taken` already holds every setting's name and would reject them all, hence the separate set.
  for (const std::string& setting : settings) {
    if (set.insert(variable_identity(name_of(setting))).second) {
      environment.push_back(setting);
    }
  }
  return environment;
}

std::vector<std::string> left_out_variables(const std::vector<std::string>& inherited) {
  std::vector<std::string> names;
  for (const std::string& entry : inherited) {
    const std::string name = name_of(entry);
    // Names are compared as spelt here, so two spellings of one mimalloc variable are both listed,
    // in order of first appearance.
    if (is_heap_variable(name) && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  return names;
}

std::string left_out_note(const std::string& name) {
  const std::string note = "note: " + name + " is left out of every run's environment: ";
  // Tested before the LD_ prefix, which it would also match.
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
