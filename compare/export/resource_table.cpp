#include "compare/export/resource_table.h"

#include <cstdio>
#include <string>

namespace {

std::string formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

Table resource_table(const std::vector<HeapResources>& medians) {
  Table table;
  table.header = {"heap",         "wall s",       "user s",       "system s",      "peak RSS MiB",
                  "minor faults", "major faults", "voluntary cs", "involuntary cs"};
  for (const HeapResources& r : medians) {
    table.rows.push_back(
        {r.heap,
         {formatted("%.2f", r.wall_seconds), formatted("%.2f", r.user_seconds),
          formatted("%.2f", r.system_seconds), formatted("%.0f", r.peak_resident_kib / 1024),
          formatted("%.0f", r.minor_faults), formatted("%.0f", r.major_faults),
          formatted("%.0f", r.voluntary_switches), formatted("%.0f", r.involuntary_switches)},
         ""});
  }
  table.legend =
      "Per run, the median over the measured runs, as wait4 reports them for the finished "
      "heapsweep\n(cs: context switches). Minor faults are pages the kernel had to provide.";
  return table;
}
