/*
 * Turns the records of a comparison's runs into summaries and into verdicts on each heap against
 * the baseline. The block sizes are gathered over all heaps first, so a size that only one side
 * completed is still judged, with both sides' refusals passed along. At each size the two heaps'
 * readings are picked out of the same records, as cycle times or as ticks but never one of each.
 * The quotable line is made last, from the finished list of sizes.
 */
#include "compare/analysis/analyse.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "compare/analysis/workload_measures.h"

std::vector<double> ticks_at(const std::vector<RunRecord>& runs, const std::string& heap,
                             std::uint64_t block_size) {
  std::vector<double> ticks;
  for (const RunRecord& run : runs) {
    if (run.heap != heap) {
      continue;
    }
    for (const ReportLine& line : run.report.lines) {
      if (line.block_size == block_size) {
        // A line without ticks still adds a reading: runs of 1, none and 1 ticks average 0.67,
        // where leaving the middle one out would give 1.
        ticks.push_back(line.ticks ? static_cast<double>(*line.ticks) : 0.0);
      }
    }
  }
  return ticks;
}

std::optional<std::vector<double>> cycles_at(const std::vector<RunRecord>& runs,
                                             const std::string& heap, std::uint64_t block_size) {
  std::vector<double> cycles;
  for (const RunRecord& run : runs) {
    if (run.heap != heap) {
      continue;
    }
    // The index pairs a report line with its cycle time, so both lists must keep the same order.
    for (std::size_t i = 0; i < run.report.lines.size(); ++i) {
      if (run.report.lines[i].block_size != block_size) {
        continue;
      }
      // A line beyond the cycles kept has none, as one whose readings jumped; a cycle of no
      // time at all is no reading either, and the size falls back to its ticks.
      if (i >= run.cycle_nanoseconds.size() || !run.cycle_nanoseconds[i] ||
          !(*run.cycle_nanoseconds[i] > 0) || !std::isfinite(*run.cycle_nanoseconds[i])) {
        // One unusable time gives up the whole size for this heap, not just the run. A NaN ends
        // here too, as it fails the comparison with 0.
        return std::nullopt;
      }
      cycles.push_back(*run.cycle_nanoseconds[i]);
    }
  }
  return cycles;
}

bool refused_in_every_run(const std::vector<RunRecord>& runs, const std::string& heap,
                          std::uint64_t block_size) {
  bool any = false;
  for (const RunRecord& run : runs) {
    if (run.heap != heap) {
      continue;
    }
    const std::optional<std::uint64_t>& refused = run.report.refused_block_size;
    // A refusal at 64 covers 64 and 128, but one at 256 says nothing of 128.
    if (!refused || *refused > block_size) {
      return false;
    }
    any = true;
  }
  // Still false for a heap with no runs, which has refused nothing.
  return any;
}

std::vector<std::uint64_t> completed_sizes(const std::vector<RunRecord>& runs) {
  std::set<std::uint64_t> sizes;
  for (const RunRecord& run : runs) {
    for (const ReportLine& line : run.report.lines) {
      sizes.insert(line.block_size);
    }
  }
  return {sizes.begin(), sizes.end()};
}

Analysis analyse(const std::vector<std::string>& heaps, const std::string& baseline,
                 const std::vector<RunRecord>& runs) {
  Analysis analysis{heaps, baseline, summarize(heaps, runs), {}};
  WorkloadFigures figures = workload_figures(heaps, baseline, runs);
  analysis.workload_summaries = std::move(figures.summaries);
  analysis.workload_verdicts = std::move(figures.verdicts);
  const std::vector<std::uint64_t> sizes = completed_sizes(runs);
  for (const std::string& heap : heaps) {
    if (heap == baseline) {
      continue;
    }
    HeapVerdict verdict{heap, {}, ""};
    for (const std::uint64_t size : sizes) {
      const RefusedBy refused{refused_in_every_run(runs, baseline, size),
                              refused_in_every_run(runs, heap, size)};
      const std::optional<std::vector<double>> baseline_cycles = cycles_at(runs, baseline, size);
      const std::optional<std::vector<double>> heap_cycles = cycles_at(runs, heap, size);
      // Both lists are empty where only other heaps completed the size; that case goes to
      // judge_size. With one side empty, the cycle times are still used.
      const bool on_cycles =
          baseline_cycles && heap_cycles && !(baseline_cycles->empty() && heap_cycles->empty());
      verdict.by_size.push_back(on_cycles ? judge_readings(size, *baseline_cycles, *heap_cycles,
                                                           Clock::NANOSECONDS, refused)
                                          : judge_size(size, ticks_at(runs, baseline, size),
                                                       ticks_at(runs, heap, size), refused));
    }
    verdict.line = verdict_line(heap, baseline, verdict.by_size);
    analysis.verdicts.push_back(std::move(verdict));
  }
  return analysis;
}
