/*
 * Turns an analysis of command workloads into table cells and into sentences. For each workload
 * and heap, workload_table looks up the wall time and peak memory summaries and verdicts by linear
 * search and passes the pointers on to the cell builders, which turn a null one into text of their
 * own. Cells stay plain text until markdown_row escapes them, so another format can reuse the same
 * table. The verdict lines skip the table and walk the analysis's verdicts directly, but share
 * as_worded and word_of with it, so both give a ratio the same direction and word.
 */
#include "compare/export/workload_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "compare/analysis/verdict_line.h"
#include "compare/export/user_text.h"

namespace {

// The pointer returned points into `analysis`, so it is valid just as long as that object is alive
// and its summaries are unchanged. Null means the analysis holds no such summary.
const MeasureSummary* summary_of(const Analysis& analysis, const std::string& workload,
                                 const std::string& heap, Measure measure) {
  for (const MeasureSummary& s : analysis.workload_summaries) {
    if (s.workload == workload && s.heap == heap && s.measure == measure) {
      return &s;
    }
  }
  return nullptr;
}

const MeasureVerdict* verdict_of(const Analysis& analysis, const std::string& workload,
                                 const std::string& heap, Measure measure) {
  for (const MeasureVerdict& v : analysis.workload_verdicts) {
    if (v.workload == workload && v.heap == heap && v.measure == measure) {
      return &v;
    }
  }
  return nullptr;
}

// Three significant figures without an exponent: 123, 12.3, 1.23, 0.123.
std::string three_figures(double value) {
  // The limits sit where rounding would add a digit. 9.996 at two decimals would print as "10.00",
  // so from 9.995 on it gets one decimal and prints as "10.0".
  const int decimals = value >= 99.95 ? 0 : value >= 9.995 ? 1 : value >= 0.9995 ? 2 : 3;
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// The limit is just under 1 because 0.9996 s in milliseconds would round to "1000 ms"; it prints
// as "1.00 s" instead, while 0.9994 s stays "999 ms".
bool in_seconds(double seconds) {
  return seconds >= 0.9995;
}

// The caller picks the unit, so that several figures can share one even when they fall on both
// sides of a second.
std::string in_unit(double seconds, bool seconds_unit) {
  return seconds_unit ? three_figures(seconds) : three_figures(seconds * 1000);
}

std::string mebibytes_text(double kib) {
  return three_figures(kib / 1024) + " MiB";
}

// The ratio and its interval as the word reads them: above 1 either way.
SpeedRatio as_worded(const SizeVerdict& verdict) {
  // value() throws when there is no ratio, so callers test v.ratio first.
  const SpeedRatio& r = verdict.ratio.value();
  if (verdict.verdict != Verdict::SLOWER) {
    return r;
  }
  // Inverting swaps the ends: a ratio of 0.5 with interval 0.4 to 0.625 becomes 2 with 1.6 to 2.5.
  // A low end of 0 has no inverse and becomes an infinite high end.
  return {1 / r.ratio, r.high > 0 ? 1 / r.high : 0, r.low > 0 ? 1 / r.low : HUGE_VAL};
}

// "faster"/"slower" for wall time; "less"/"more" for peak memory, where speed is no word.
std::string word_of(Verdict verdict, Measure measure) {
  if (measure == Measure::PEAK_MEMORY && verdict == Verdict::FASTER) {
    return "less";
  }
  if (measure == Measure::PEAK_MEMORY && verdict == Verdict::SLOWER) {
    return "more";
  }
  return words_of(verdict);
}

std::string ratio_cell(const MeasureVerdict* verdict) {
  if (verdict == nullptr) {
    return "";
  }
  const SizeVerdict& v = verdict->verdict;
  // A figure is shown just for a call. Other verdicts appear in words even where they carry a
  // ratio, and the test of v.ratio also guards as_worded below.
  if (!is_call(v.verdict) || !v.ratio) {
    return words_of(v.verdict);
  }
  const SpeedRatio worded = as_worded(v);
  return ratio_text(worded.ratio, ratio_decimals(worded, is_call(v.verdict)), Rounding::NEAREST) +
         "x " + word_of(v.verdict, verdict->measure);
}

// Eight completed and two failed runs read "8 (2 failed)"; the bracket is left out when none
// failed.
std::string runs_cell(const MeasureSummary* summary) {
  if (summary == nullptr) {
    return "0";
  }
  std::string cell = std::to_string(summary->completed_runs);
  if (summary->failed_runs > 0) {
    cell += " (" + std::to_string(summary->failed_runs) + " failed)";
  }
  return cell;
}

// `ticks` holds seconds in a wall time summary and KiB in a peak memory one, so the formatter has
// to match the measure the summary was looked up with.
std::string wall_cell(const MeasureSummary* summary) {
  return summary != nullptr && summary->mean ? seconds_text(summary->mean->ticks) : "";
}

std::string interval_cell(const MeasureSummary* summary) {
  if (summary == nullptr || !summary->mean) {
    return "";
  }
  const TimeEstimate& t = *summary->mean;
  if (!std::isfinite(t.high)) {
    return "";  // one run bounds nothing
  }
  // The mean decides the unit for both ends. A mean of 1.02 s with a low end of 0.98 s reads
  // "0.980-1.06 s", not a mix of ms and s.
  const bool seconds_unit = in_seconds(t.ticks);
  return in_unit(t.low, seconds_unit) + "-" + in_unit(t.high, seconds_unit) +
         (seconds_unit ? " s" : " ms");
}

std::string memory_cell(const MeasureSummary* summary) {
  return summary != nullptr && summary->mean ? mebibytes_text(summary->mean->ticks) : "";
}

// The median CPU time of the runs that exited 0: what the heap cost the processor, beside the
// wall time that waiting is part of.
std::string cpu_cell(const std::vector<RunRecord>& runs, const std::string& workload,
                     const std::string& heap) {
  std::vector<double> seconds;
  for (const RunRecord& run : runs) {
    // `cost` is optional and is tested here before it is read; a run without one is skipped like a
    // failed run.
    if (run.workload == workload && run.heap == heap && run.failure.empty() && run.cost) {
      // User and system time are added per run before the median is taken, since the sum of two
      // separate medians could match no run at all.
      seconds.push_back(run.cost->usage.user_seconds + run.cost->usage.system_seconds);
    }
  }
  if (seconds.empty()) {
    return "";
  }
  return seconds_text(spread_of(seconds).median);
}

// The one place where cells are escaped for Markdown; a cell passed in already escaped would be
// escaped twice.
std::string markdown_row(const std::vector<std::string>& cells) {
  std::string line = "|";
  for (const std::string& cell : cells) {
    line += ' ';
    line += markdown_escaped(cell);
    line += " |";
  }
  return line + "\n";
}

}  // namespace

std::string seconds_text(double seconds) {
  return in_unit(seconds, in_seconds(seconds)) + (in_seconds(seconds) ? " s" : " ms");
}

std::vector<std::string> workload_names(const Analysis& analysis) {
  std::vector<std::string> names;
  for (const MeasureSummary& s : analysis.workload_summaries) {
    // The analysis has a summary per heap and measure, so a name comes up repeatedly. Searching
    // the vector keeps the order of first appearance, which a sorted set would lose.
    if (std::find(names.begin(), names.end(), s.workload) == names.end()) {
      names.push_back(s.workload);
    }
  }
  return names;
}

WorkloadTable workload_table(const Analysis& analysis, const std::vector<RunRecord>& runs) {
  const std::string versus = "vs " + analysis.baseline;
  // The cells pushed below must follow this order. The "vs" heading appears twice: first for wall
  // time, then for peak memory.
  WorkloadTable table{{"workload", "heap", "runs", "wall time", "95% CI", versus, "peak memory",
                       versus, "user+sys"},
                      {}};
  for (const std::string& workload : workload_names(analysis)) {
    for (const std::string& heap : analysis.heaps) {
      // Either pointer may be null. The row is still added, with "0" runs and blank figures, so
      // each listed workload has a row for every heap. The run count comes from the wall time
      // summary.
      const MeasureSummary* wall = summary_of(analysis, workload, heap, Measure::WALL_TIME);
      const MeasureSummary* memory = summary_of(analysis, workload, heap, Measure::PEAK_MEMORY);
      const bool baseline = heap == analysis.baseline;
      table.rows.push_back(
          {workload, heap, runs_cell(wall), wall_cell(wall), interval_cell(wall),
           baseline ? "baseline"
                    : ratio_cell(verdict_of(analysis, workload, heap, Measure::WALL_TIME)),
           memory_cell(memory),
           baseline ? "baseline"
                    : ratio_cell(verdict_of(analysis, workload, heap, Measure::PEAK_MEMORY)),
           cpu_cell(runs, workload, heap)});
    }
  }
  return table;
}

std::string workload_table_text(const Analysis& analysis, const std::vector<RunRecord>& runs) {
  const WorkloadTable table = workload_table(analysis, runs);
  std::string text = markdown_row(table.header);
  // Markdown needs as many delimiter cells as header cells. The two name columns are aligned left
  // here, and the loop starts at 2 to align the figures right.
  text += "| :--- | :--- |";
  for (std::size_t i = 2; i < table.header.size(); ++i) {
    text += " ---: |";
  }
  text += '\n';
  for (const std::vector<std::string>& row : table.rows) {
    text += markdown_row(row);
  }
  return text;
}

std::vector<std::string> workload_verdict_lines(const Analysis& analysis) {
  std::vector<std::string> lines;
  for (const MeasureVerdict& verdict : analysis.workload_verdicts) {
    const SizeVerdict& v = verdict.verdict;
    const std::string measure = verdict.measure == Measure::WALL_TIME ? "wall time" : "peak memory";
    std::string line = verdict.workload + ": " + verdict.heap + " ";
    // is_measured lets through more than is_call does: a measured verdict that is no call still
    // has a ratio to show, and is worded as no clear difference with its interval.
    if (v.ratio && is_measured(v.verdict)) {
      const SpeedRatio worded = as_worded(v);
      const int decimals = ratio_decimals(worded, is_call(v.verdict));
      // The ends are rounded outwards so the printed interval is not narrower than the computed
      // one: at two decimals, 1.184 to 1.256 reads "1.18-1.26".
      const std::string interval = ratio_text(worded.low, decimals, Rounding::DOWN) + "-" +
                                   ratio_text(worded.high, decimals, Rounding::UP);
      const std::string ratio = ratio_text(worded.ratio, decimals, Rounding::NEAREST);
      if (is_call(v.verdict)) {
        // The measure's place depends on the wording: "1.22x faster than glibc in wall time", but
        // "1.15x more peak memory than glibc".
        line += ratio + "x " + word_of(v.verdict, verdict.measure) + " " +
                (verdict.measure == Measure::WALL_TIME ? "" : "peak memory ") + "than " +
                analysis.baseline + (verdict.measure == Measure::WALL_TIME ? " in wall time" : "") +
                " (95% CI " + interval + ")";
      } else {
        // as_worded leaves this ratio uninverted, so it may lie below 1; the line therefore spells
        // out its direction, baseline / heap.
        line += "no clear difference from " + analysis.baseline + " in " + measure + " (" +
                analysis.baseline + " / " + verdict.heap + " " + ratio + ", 95% CI " + interval +
                ")";
      }
    } else if (v.verdict == Verdict::NO_CLEAR_DIFFERENCE) {
      line += "no clear difference from " + analysis.baseline + " in " + measure;
    } else {
      line += std::string(words_of(v.verdict)) + " to judge " + measure + " against " +
              analysis.baseline;
      // Zero means there is no estimate to give, and the hint is left out.
      if (v.more_runs_needed > 0) {
        line += " (about " + std::to_string(v.more_runs_needed) + " more runs each would)";
      }
    }
    lines.push_back(line);
  }
  return lines;
}
