#include "compare/export/tables.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <string_view>

#include "compare/export/cycle_time.h"

namespace {

// A median can end in .5, a mean anywhere: ten significant digits.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string spread_columns(const std::optional<Spread>& spread) {
  if (!spread) {
    return ",,";
  }
  return number(spread->median) + "," + number(spread->min) + "," + number(spread->max);
}

// A mean time, its 95% interval and whether it is resolved (1 or 0); empty where not known.
std::string estimate_columns(const std::optional<TimeEstimate>& estimate) {
  if (!estimate) {
    return ",,,";
  }
  const TimeEstimate& t = *estimate;
  // One run bounds nothing: its interval's top is infinite, left empty.
  const std::string high = std::isfinite(t.high) ? number(t.high) : "";
  return number(t.ticks) + "," + number(t.low) + "," + high + "," + (t.resolved ? "1" : "0");
}

// The table's MB/s, from the time the table and the verdict rest on; empty where that time is
// not resolved.
std::string table_rate(const SizeSummary& s) {
  const std::optional<CycleTime> time = cycle_time_of(s);
  if (!time || !time->resolved) {
    return "";
  }
  return number(megabytes_per_second_of(s.block_size, time->nanoseconds));
}

// A field as RFC 4180 carries it: in double quotes, each quote doubled, wherever it holds a
// comma, a quote or a line end, or would pass for a formula in a spreadsheet.
std::string csv_field(const std::string& text) {
  const bool plain =
      text.find_first_of(",\"\r\n") == std::string::npos &&
      (text.empty() || std::string_view("=+-@").find(text[0]) == std::string_view::npos);
  if (plain) {
    return text;
  }
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  }
  return quoted + "\"";
}

}  // namespace

std::string runs_csv(const std::vector<RunRecord>& runs) {
  std::ostringstream out;
  // cycle_ns: the program's own cycle time before it rounds it to ticks, where the run has it.
  out << "heap,run,block_size,ticks,mb_per_s,refused,cycle_ns\n";
  for (const RunRecord& run : runs) {
    const std::string key = run.heap + "," + std::to_string(run.run) + ",";
    for (std::size_t i = 0; i < run.report.lines.size(); ++i) {
      const ReportLine& line = run.report.lines[i];
      out << key << line.block_size << ",";
      if (line.ticks) {
        out << *line.ticks << "," << *line.megabytes_per_second;
      } else {
        out << ",";
      }
      out << ",0,";
      if (i < run.cycle_nanoseconds.size() && run.cycle_nanoseconds[i]) {
        // The shortest text that reads back as the same double.
        char number[32];
        const auto written =
            std::to_chars(number, number + sizeof number, *run.cycle_nanoseconds[i]);
        out << std::string_view(number, static_cast<std::size_t>(written.ptr - number));
      }
      out << "\n";
    }
    if (run.report.refused_block_size) {
      out << key << *run.report.refused_block_size << ",,,1,\n";
    }
  }
  return out.str();
}

std::string processes_csv(const std::vector<RunRecord>& runs) {
  std::string out =
      "heap,run,wall_seconds,user_seconds,system_seconds,peak_rss_kib,minor_faults,major_faults,"
      "voluntary_switches,involuntary_switches\n";
  for (const RunRecord& run : runs) {
    char row[256];
    if (!run.cost) {
      // A report saved elsewhere: what it cost is not known, which is not zero.
      std::snprintf(row, sizeof row, ",%d,,,,,,,,\n", run.run);
      out.append(run.heap).append(row);
      continue;
    }
    const ResourceUsage& u = run.cost->usage;
    std::snprintf(row, sizeof row, ",%d,%.6f,%.6f,%.6f,%lld,%lld,%lld,%lld,%lld\n", run.run,
                  run.cost->wall_seconds, u.user_seconds, u.system_seconds,
                  static_cast<long long>(u.peak_resident_kib),
                  static_cast<long long>(u.minor_faults), static_cast<long long>(u.major_faults),
                  static_cast<long long>(u.voluntary_switches),
                  static_cast<long long>(u.involuntary_switches));
    out.append(run.heap).append(row);
  }
  return out;
}

std::string summary_csv(const std::vector<SizeSummary>& summaries) {
  std::ostringstream out;
  out << "heap,block_size,completed_runs,timed_runs,refused_runs,"
         "median_ticks,min_ticks,max_ticks,median_mb_per_s,min_mb_per_s,max_mb_per_s,"
         "mean_ticks,mean_ticks_low,mean_ticks_high,mean_resolved,mb_per_s_of_mean,"
         "mean_ns,mean_ns_low,mean_ns_high,mean_ns_resolved,verdict_clock\n";
  for (const SizeSummary& s : summaries) {
    out << s.heap << "," << s.block_size << "," << s.completed_runs << "," << s.timed_runs << ","
        << s.refused_runs << "," << spread_columns(s.ticks) << ","
        << spread_columns(s.megabytes_per_second) << "," << estimate_columns(s.mean_ticks) << ","
        << table_rate(s) << "," << estimate_columns(s.mean_nanoseconds) << ","
        << (clock_word_of(s) != nullptr ? clock_word_of(s) : "") << "\n";
  }
  return out.str();
}

std::string workload_runs_csv(const std::vector<RunRecord>& runs) {
  std::string out =
      "heap,workload,run,wall_seconds,user_seconds,system_seconds,peak_rss_kib,minor_faults,"
      "major_faults,voluntary_switches,involuntary_switches,failure\n";
  for (const RunRecord& run : runs) {
    out += run.heap + "," + csv_field(run.workload) + "," + std::to_string(run.run);
    char row[256];
    if (run.cost) {
      const ResourceUsage& u = run.cost->usage;
      std::snprintf(row, sizeof row, ",%.9f,%.6f,%.6f,%lld,%lld,%lld,%lld,%lld,",
                    run.cost->wall_seconds, u.user_seconds, u.system_seconds,
                    static_cast<long long>(u.peak_resident_kib),
                    static_cast<long long>(u.minor_faults), static_cast<long long>(u.major_faults),
                    static_cast<long long>(u.voluntary_switches),
                    static_cast<long long>(u.involuntary_switches));
    } else {
      std::snprintf(row, sizeof row, ",,,,,,,,,");
    }
    out += row;
    out += csv_field(run.failure);
    out += '\n';
  }
  return out;
}

std::string workload_summary_csv(const std::vector<MeasureSummary>& summaries) {
  std::string out =
      "heap,workload,measure,unit,completed_runs,failed_runs,median,min,max,geometric_mean,"
      "mean_low,mean_high,mean_resolved\n";
  for (const MeasureSummary& s : summaries) {
    const bool wall = s.measure == Measure::WALL_TIME;
    out += s.heap + "," + csv_field(s.workload) + "," +
           (wall ? "wall_time,seconds," : "peak_memory,KiB,") + std::to_string(s.completed_runs) +
           "," + std::to_string(s.failed_runs) + "," + spread_columns(s.spread) + "," +
           estimate_columns(s.mean) + "\n";
  }
  return out;
}
