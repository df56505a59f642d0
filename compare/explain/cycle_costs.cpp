/*
 * Pairs the clock readings of a traced run into one cost per report line. parse_readings holds the
 * table against its own header; cycle_costs then holds the number of readings against the report,
 * and the tracer's vectors against the readings. The pairing goes purely by position, so these
 * checks must all pass before the first subtraction. On an error the result carries no cycles.
 */
#include "compare/explain/cycle_costs.h"

#include <optional>
#include <sstream>

#include "compare/explain/preload/readings_format.h"

namespace {

// One line of the table, its fields in the order parse_readings extracts them. The counters are
// used only as differences between two readings, so where they start from does not matter.
struct Reading {
  std::int64_t minor_faults = 0;
  std::int64_t major_faults = 0;
  std::int64_t voluntary_switches = 0;
  std::int64_t involuntary_switches = 0;
  std::int64_t user_us = 0;
  std::int64_t system_us = 0;
  std::int64_t seconds = -1;  // the clock's value the program got; -1 where the query failed
  std::int64_t nanoseconds = 0;
};

// Nanoseconds between two clock values, or nothing where either is missing or they went
// backwards (the wall clock set during the run).
std::optional<double> between(const Reading& before, const Reading& after) {
  if (before.seconds < 0 || after.seconds < 0) {
    return std::nullopt;
  }
  // The nanosecond parts may differ either way: from 1 s 900000000 ns to 2 s 100000000 ns is
  // 1000000000 + 100000000 - 900000000 = 200000000.
  const std::int64_t elapsed =
      (after.seconds - before.seconds) * 1000000000 + after.nanoseconds - before.nanoseconds;
  return elapsed < 0 ? std::nullopt : std::optional<double>(static_cast<double>(elapsed));
}

// The readings, or an error.
std::string parse_readings(const std::string& text, std::vector<Reading>& readings) {
  std::istringstream in(text);
  std::string header;
  if (!std::getline(in, header)) {
    return "the explaining library wrote nothing (was it preloaded?)";
  }
  std::istringstream fields(header);
  std::string word;
  int version = 0;
  std::size_t count = 0;
  std::size_t dropped = 0;
  const std::string expected = HEAPSWEEP_EXPLAIN_HEADER;
  // The counts are extracted only once the name and version agree with the expected header.
  if (!(fields >> word) || !(fields >> version) ||
      word + " " + std::to_string(version) != expected || !(fields >> count >> dropped)) {
    return "the explaining library's table does not start with \"" + expected + "\"";
  }
  // A dropped reading would shift or break the pairs around the cycles, so even one refuses the
  // whole table.
  if (dropped != 0) {
    return "the program read its clock " + std::to_string(count + dropped) +
           " times, more than a sweep does";
  }
  for (std::string line; std::getline(in, line);) {
    std::istringstream values(line);
    Reading r;
    // An empty line fails here too, since no number can be read from it.
    if (!(values >> r.minor_faults >> r.major_faults >> r.voluntary_switches >>
          r.involuntary_switches >> r.user_us >> r.system_us >> r.seconds >> r.nanoseconds)) {
      return "the explaining library's table has a line that is not eight numbers";
    }
    readings.push_back(r);
  }
  if (readings.size() != count) {
    return "the explaining library's table was cut short: " + std::to_string(readings.size()) +
           " of " + std::to_string(count) + " readings";
  }
  return "";
}

}  // namespace

CycleCostsResult cycle_costs(const std::string& text, const std::vector<MemoryCalls>& between_marks,
                             const std::vector<std::int64_t>& tracer_stops,
                             const ParsedReport& report) {
  CycleCostsResult result;
  std::vector<Reading> readings;
  if (result.error = parse_readings(text, readings); !result.error.empty()) {
    return result;
  }
  const std::size_t lines = report.lines.size();
  // A report of 3 lines with a refusal takes 1 + 2 * 3 + 1 = 8 readings. The one before the
  // refusal comes last and belongs to no cycle.
  const std::size_t expected = 1 + 2 * lines + (report.refused_block_size ? 1 : 0);
  if (readings.size() != expected) {
    result.error = "the program read its clock " + std::to_string(readings.size()) +
                   " times, where a report of " + std::to_string(lines) + " lines" +
                   (report.refused_block_size ? " and a refusal" : "") + " takes " +
                   std::to_string(expected);
    return result;
  }
  // Slot k holds what happened after k readings, so n readings leave at most n + 1 slots, 0 to n.
  if (between_marks.size() > readings.size() + 1 || tracer_stops.size() != between_marks.size()) {
    result.error = "the tracer saw memory calls after clock reading " +
                   std::to_string(between_marks.size() - 1) + " of " +
                   std::to_string(readings.size());
    return result;
  }
  std::vector<MemoryCalls> calls = between_marks;
  std::vector<std::int64_t> stops = tracer_stops;
  // The tracer's vectors may end early; the slots added here count as no calls and no stops. They
  // make every index used below valid.
  calls.resize(readings.size() + 1);
  stops.resize(readings.size() + 1);
  for (std::size_t i = 0; i < lines; ++i) {
    const Reading& before = readings[2 * i + 1];
    const Reading& after = readings[2 * i + 2];
    CycleCost cost;
    cost.block_size = report.lines[i].block_size;
    cost.minor_faults = after.minor_faults - before.minor_faults;
    cost.major_faults = after.major_faults - before.major_faults;
    // The tracer's stops are the run's, not the heap's: each one is a switch to take back.
    cost.voluntary_switches =
        after.voluntary_switches - before.voluntary_switches - stops[2 * i + 2];
    cost.involuntary_switches = after.involuntary_switches - before.involuntary_switches;
    cost.user_us = after.user_us - before.user_us;
    cost.system_us = after.system_us - before.system_us;
    // A clock that failed or went backwards costs the cycle only its time; its counts are kept.
    cost.nanoseconds = between(before, after);
    // Calls after the first reading's mark and before the second's.
    cost.calls = calls[2 * i + 2];
    result.cycles.push_back(cost);
  }
  return result;
}
