// The command line of heapsweep-compare.
#ifndef HEAPSWEEP_COMPARE_OPTIONS_H
#define HEAPSWEEP_COMPARE_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "compare/workload/workload.h"

// An allocator library named on the command line with --heap NAME=PATH.
struct CustomHeap {
  std::string name;
  std::string library;
};

// A heap run with settings of its own in its environment: --variant NAME=HEAP:VARIABLE=VALUE.
struct HeapVariant {
  std::string name;
  std::string base;                   // the heap it varies: a known one or one of --heap
  std::vector<std::string> settings;  // VARIABLE=VALUE, in the order given
};

// Reports that heapsweep wrote elsewhere, read instead of run: --report NAME=FILE.
struct SavedReports {
  std::string name;
  std::vector<std::string> files;  // each one run's report
};

struct CompareOptions {
  std::optional<std::string> program;             // --program PATH
  int runs = 10;                                  // --runs N
  std::optional<std::vector<std::string>> heaps;  // --heaps a,b,c
  std::vector<CustomHeap> custom_heaps;           // --heap NAME=PATH, any number
  std::vector<HeapVariant> variants;              // --variant NAME=HEAP[:VARIABLE=VALUE]
  std::vector<SavedReports> saved_reports;        // --report NAME=FILE, any number
  std::optional<std::string> from_dir;            // --from DIR: an earlier comparison's folder
  std::optional<std::string> out_dir;             // --out DIR
  int timeout_seconds = 600;                      // --timeout SECONDS, for each run
  int warmups = 0;                                // --warmup K rounds left out of the figures
  std::uint64_t seed = 1;                         // --seed N of the order within each round
  std::optional<std::string> baseline;            // --baseline NAME, the heap the others face
  std::optional<std::uint64_t> up_to;             // --up-to SIZE: each run ends after SIZE
  std::optional<double> precision_percent;        // --precision P: rounds until +-P% everywhere
  std::optional<int> max_seconds;                 // --max-time DURATION of the rounds
  bool help = false;                              // --help
  bool explain = true;                            // false with --no-explain
  // The commands run in place of heapsweep: -- PROGRAM ARGS, or --workload NAME -- ... repeated.
  std::vector<Workload> workloads = {};
  // --fail-if-slower PERCENT: a heap called slower than the baseline by more than this.
  std::optional<double> fail_if_slower_percent = std::nullopt;
  std::vector<std::string> given;  // the options named, in order, once each
};

// Either the options or, when the command line is wrong, what is wrong with it.
struct ParsedOptions {
  std::optional<CompareOptions> options;
  std::string error;
};

ParsedOptions parse_options(const std::vector<std::string>& arguments);

// Under --precision without --max-time, the rounds stop after this long.
inline constexpr int DEFAULT_MAX_SECONDS = 10 * 60;

// Heap names go into file names, charts and the terminal: letters, digits, '-', '_' and '.'.
bool valid_heap_name(const std::string& name);

// The text of --help.
const char* usage();

#endif
