#include "compare/options.h"

#include <algorithm>
#include <charconv>

namespace {

constexpr int MOST_RUNS = 1000;

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items;
  std::size_t at = 0;
  while (at <= list.size()) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    items.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return items;
}

// Names go into file names and the chart's legend: letters, digits, '-', '_' and '.'.
bool valid_heap_name(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
  });
}

// Applies one option with its value to `options`; returns what is wrong, or "".
std::string apply(const std::string& name, const std::string& value, CompareOptions& options) {
  if (name == "--runs") {
    int runs = 0;
    const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), runs);
    if (failure != std::errc{} || end != value.data() + value.size() || runs < 1 ||
        runs > MOST_RUNS) {
      return "--runs takes a whole number from 1 to " + std::to_string(MOST_RUNS) + ", not \"" +
             value + "\"";
    }
    options.runs = runs;
  } else if (name == "--heaps") {
    std::vector<std::string> heaps = split_list(value);
    for (const std::string& heap : heaps) {
      if (!valid_heap_name(heap)) {
        return "--heaps takes heap names separated by commas, not \"" + value + "\"";
      }
    }
    options.heaps = std::move(heaps);
  } else if (name == "--heap") {
    const std::size_t equals = value.find('=');
    if (equals == std::string::npos || !valid_heap_name(value.substr(0, equals)) ||
        equals + 1 == value.size()) {
      return "--heap takes NAME=PATH, not \"" + value + "\"";
    }
    options.custom_heaps.push_back({value.substr(0, equals), value.substr(equals + 1)});
  } else if (name == "--program") {
    options.program = value;
  } else if (name == "--out") {
    options.out_dir = value;
  } else {
    return "unknown option \"" + name + "\"";
  }
  return "";
}

}  // namespace

ParsedOptions parse_options(const std::vector<std::string>& arguments) {
  CompareOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument.rfind("--", 0) != 0) {
      return {std::nullopt, "unexpected argument \"" + argument + "\""};
    }
    std::string name = argument;
    std::string value;
    if (const std::size_t equals = argument.find('='); equals != std::string::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return {std::nullopt, name + " needs a value"};
    }
    if (std::string error = apply(name, value, options); !error.empty()) {
      return {std::nullopt, error};
    }
  }
  return {options, ""};
}

const char* usage() {
  return "Usage: heapsweep-compare [OPTION]...\n"
         "Runs heapsweep several times under each heap and compares their throughput.\n"
         "\n"
         "  --runs N          runs of heapsweep per heap (default 5)\n"
         "  --heaps A,B,...   only these heaps: glibc, jemalloc, tcmalloc, mimalloc, or a name\n"
         "                    given with --heap (default: glibc and every other one installed)\n"
         "  --heap NAME=PATH  also an allocator library of your own, preloaded from PATH\n"
         "  --program PATH    the heapsweep to run (default: the one beside this command)\n"
         "  --out DIR         where the results go (default ./heapsweep-compare-DATE-TIME)\n"
         "  --help            this text\n"
         "\n"
         "Writes runs.csv, summary.csv, throughput.svg, throughput.png and each run's report\n"
         "(reports/HEAP-RUN.txt) into DIR, and the summary table to standard output.\n"
         "Exit status: 0 when every run succeeded, 1 when a run or a chart failed, 2 when\n"
         "the command line, a heap or the program is wrong.\n";
}
