/*
 * Lays the heaps' resource medians out as a Table whose numbers are already formatted as text.
 * Whether some heap's runs stopped before the largest size is settled once, at the start; that one
 * answer adds the extra title, a cell in each row and the note in the legend, so the three agree.
 */
#include "compare/export/resource_table.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "compare/analysis/verdict_line.h"
#include "compare/read/report_parser.h"

namespace {

// format must take exactly one double. snprintf cuts off whatever goes past 31 characters.
std::string formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// "256 KiB", "256 KiB to 4 MiB", "4 MiB to 2 GiB" (some runs whole): the sizes a heap's runs
// swept to.
std::string swept_to(const HeapResources& r) {
  if (!r.smallest_up_to) {
    return size_name(LARGEST_BLOCK_SIZE);
  }
  // A whole run reached the largest size, so it outranks largest_up_to. Without one, largest_up_to
  // is read unchecked and must be set whenever smallest_up_to is.
  const std::uint64_t largest = r.some_whole ? LARGEST_BLOCK_SIZE : *r.largest_up_to;
  return *r.smallest_up_to == largest ? size_name(largest)
                                      : size_name(*r.smallest_up_to) + " to " + size_name(largest);
}

}  // namespace

Table resource_table(const std::vector<HeapResources>& medians) {
  Table table;
  const bool capped = std::any_of(medians.begin(), medians.end(), [](const HeapResources& r) {
    return r.smallest_up_to.has_value();
  });
  table.header = {"heap",         "wall s",       "user s",       "system s",      "peak RSS MiB",
                  "minor faults", "major faults", "voluntary cs", "involuntary cs"};
  if (capped) {
    table.header.emplace_back("runs up to");
  }
  for (const HeapResources& r : medians) {
    // The heap's name takes the place of the row's size, under the first title. The cells must
    // keep the order of the other titles; peak memory goes from KiB to MiB, so 2048 shows as 2.
    table.rows.push_back(
        {r.heap,
         {formatted("%.2f", r.wall_seconds), formatted("%.2f", r.user_seconds),
          formatted("%.2f", r.system_seconds), formatted("%.0f", r.peak_resident_kib / 1024),
          formatted("%.0f", r.minor_faults), formatted("%.0f", r.major_faults),
          formatted("%.0f", r.voluntary_switches), formatted("%.0f", r.involuntary_switches)},
         ""});
    if (capped) {
      table.rows.back().cells.push_back(swept_to(r));
    }
  }
  table.legend =
      "Per run, the median over the measured runs, as wait4 reports them for the finished "
      "heapsweep\n(cs: context switches). Minor faults are pages the kernel had to provide.";
  if (capped) {
    table.legend +=
        "\nThe runs stopped after the size in \"runs up to\" (--up-to, --precision): these are "
        "the costs\nof a sweep to that size, not of the whole sweep to " +
        size_name(LARGEST_BLOCK_SIZE) + ".";
  }
  return table;
}
