/*
 * Groups report lines by heap and block size, then reduces each group to one summary. For each
 * heap, a first pass over the runs gathers samples and refusals, and a second turns them into
 * spreads and means. Runs of a heap that heap_order doesn't name add nothing.
 */
#include "compare/analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <map>

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value, which summarize checks before calling. Sorted 1, 2, 3, 10 gives
  // middle 2 and a median of (2 + 3) / 2 = 2.5.
  const std::size_t middle = values.size() / 2;
  const double median =
      values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  return Spread{median, values.front(), values.back()};
}

std::vector<SizeSummary> summarize(const std::vector<std::string>& heap_order,
                                   const std::vector<RunRecord>& runs) {
  std::vector<SizeSummary> summaries;
  for (const std::string& heap : heap_order) {
    struct Samples {
      std::vector<double> ticks;
      std::vector<double> megabytes_per_second;
      std::vector<double> cycles;
      bool every_cycle = true;  // every completed run at the size has its cycle time
      int refused = 0;
    };
    // The ordered map is what yields the summaries smallest size first.
    std::map<std::uint64_t, Samples> by_size;
    for (const RunRecord& run : runs) {
      if (run.heap != heap) {
        continue;
      }
      for (std::size_t i = 0; i < run.report.lines.size(); ++i) {
        const ReportLine& line = run.report.lines[i];
        Samples& samples = by_size[line.block_size];
        // The cycle list may be shorter than the lines, so the index is checked first. One
        // unusable reading costs this heap and size its nanosecond mean.
        if (i < run.cycle_nanoseconds.size() && run.cycle_nanoseconds[i] &&
            *run.cycle_nanoseconds[i] > 0 && std::isfinite(*run.cycle_nanoseconds[i])) {
          samples.cycles.push_back(*run.cycle_nanoseconds[i]);
        } else {
          samples.every_cycle = false;
        }
        // Pushed even without a time, so that the length of ticks counts the completed runs.
        samples.ticks.push_back(line.ticks ? static_cast<double>(*line.ticks) : 0.0);
        if (line.megabytes_per_second) {
          samples.megabytes_per_second.push_back(static_cast<double>(*line.megabytes_per_second));
        }
      }
      if (run.report.refused_block_size) {
        // Indexing creates the entry, so a size that was only ever refused still gets a summary.
        ++by_size[*run.report.refused_block_size].refused;
      }
    }
    for (const auto& [block_size, samples] : by_size) {
      SizeSummary summary;
      summary.heap = heap;
      summary.block_size = block_size;
      summary.completed_runs = static_cast<int>(samples.ticks.size());
      summary.timed_runs = static_cast<int>(samples.megabytes_per_second.size());
      summary.refused_runs = samples.refused;
      if (!samples.ticks.empty()) {
        summary.ticks = spread_of(samples.ticks);
        summary.mean_ticks = mean_time(samples.ticks);
        if (samples.every_cycle) {
          summary.mean_nanoseconds = mean_time(samples.cycles, Clock::NANOSECONDS);
        }
      }
      if (!samples.megabytes_per_second.empty()) {
        summary.megabytes_per_second = spread_of(samples.megabytes_per_second);
      }
      summaries.push_back(summary);
    }
  }
  return summaries;
}
