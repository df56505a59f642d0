/*
 * Turns each explaining run's cost into one Markdown row, in the order the runs are stored,
 * writing a word instead of a number where counting or tracing gave nothing.
 */
#include "compare/explain/workload_table.h"

#include <cmath>

#include "compare/explain/workload_cause.h"
#include "compare/export/user_text.h"

namespace {

// Bytes in the largest binary unit that keeps a whole number in front: "501 MiB", "8.0 KiB".
std::string bytes_words(std::uint64_t bytes) {
  const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  auto value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // The bound on `unit` keeps the index inside the array, so sizes past 1024 TiB stay in TiB.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  if (unit == 0 || value >= 10) {
    return with_thousands(std::llround(value)) + " " + units[unit];
  }
  // Rounding to whole tenths before splitting lets a carry reach the integer part: 8192 bytes give
  // 80, "8.0 KiB", and 1.96 gives 20, "2.0".
  const long long tenths = std::llround(value * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

}  // namespace

std::string workload_explain_table(const Explanation& explanation) {
  if (explanation.workloads.empty()) {
    return "";
  }
  std::string table =
      "| workload | heap | heap calls | bytes asked | memory system calls | page faults | peak "
      "memory |\n|---|---|---:|---:|---:|---:|---:|\n";
  for (const WorkloadCost& c : explanation.workloads) {
    // With no process counted, the zeros in `heap_calls` mean nothing was seen, not that the
    // command made no calls.
    const bool counted = c.counted_processes > 0;
    const std::int64_t faults = c.usage.minor_faults + c.usage.major_faults;
    table += "| " + markdown_escaped(c.workload) + " | " + markdown_escaped(c.heap) + " | " +
             (counted ? with_thousands(heap_calls_of(c.heap_calls)) : "unknown") + " | " +
             (counted ? bytes_words(c.heap_calls.bytes_asked) : "unknown") + " | " +
             (c.traced ? with_thousands(system_calls_of(c.calls)) : "not traced") + " | " +
             with_thousands(faults) + " | " +
             bytes_words(static_cast<std::uint64_t>(c.usage.peak_resident_kib) * 1024) + " |\n";
  }
  return table;
}
