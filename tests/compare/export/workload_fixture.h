// A comparison on commands built by hand: two workloads (one named and run with every byte a
// table, a page or a terminal could choke on) under three heaps, with the figures and verdicts
// that the analysis would give them, for the files' writers and readers to be tested against.
#ifndef HEAPSWEEP_TESTS_COMPARE_EXPORT_WORKLOAD_FIXTURE_H
#define HEAPSWEEP_TESTS_COMPARE_EXPORT_WORKLOAD_FIXTURE_H

#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/workload/workload.h"

// The bar and the asterisks matter to Markdown, the angle brackets and ampersand to HTML, the line
// end and escape to a terminal, and the last byte is never valid in UTF-8. Summaries, verdicts and
// runs repeat this name exactly, as it is what ties them to the workload.
inline const std::string HOSTILE_WORKLOAD = "jq <b>|x</b> & *y*\n\x1b[31m\xfe";

inline std::vector<Workload> fixture_workloads() {
  return {{"sort", {"sort", "-n", "big.txt"}},
          {HOSTILE_WORKLOAD,
           {"jq", "-c", ". | {a: .b} <in>", "line one\nline two", "it's", "\x1b[31mred", "\xff"}}};
}

// The order is relied on: fixture_analysis() picks its figures by position in this list, with
// glibc, the baseline, first.
inline const std::vector<std::string> FIXTURE_HEAPS = {"glibc", "jemalloc", "mimalloc"};

inline TimeEstimate estimate(double mean, double low, double high) {
  return {mean, low, high, 4, true, 0};
}

// The workload comes before the heap here but after it in MeasureVerdict; both are strings, so a
// swap would compile. A ratio is always set, so the one verdict without a ratio is built
// separately in fixture_analysis().
inline MeasureVerdict measure_verdict(const std::string& workload, const std::string& heap,
                                      Measure measure, Verdict verdict, double ratio, double low,
                                      double high) {
  MeasureVerdict v{heap, workload, measure, {0, verdict, SpeedRatio{ratio, low, high}, {}}};
  return v;
}

// The figures of the table: sort takes about a second, the other workload 45 ms; mimalloc's
// fourth run of sort failed.
inline Analysis fixture_analysis() {
  Analysis analysis;
  analysis.heaps = FIXTURE_HEAPS;
  analysis.baseline = "glibc";
  // The verdicts below are typed in, not computed, so a figure changed here needs its ratio
  // changed too. On sort the ratio is glibc's figure over the heap's: 1.234 / 1.01 = 1.222 for
  // time and 46285 / 53228 = 0.8696 for memory, above 1 where the heap needs less.
  const double sort_seconds[] = {1.234, 1.01, 1.25};
  const double jq_seconds[] = {0.0456, 0.057, 0.0449};
  const double kib[] = {46285, 53228, 40000};
  for (const Workload& workload : fixture_workloads()) {
    const bool sort = workload.name == "sort";
    for (std::size_t h = 0; h < FIXTURE_HEAPS.size(); ++h) {
      const double seconds = sort ? sort_seconds[h] : jq_seconds[h];
      // The failure is taken off the completed runs, 4 - 1 = 3, and matches the fourth mimalloc
      // run of sort in fixture_runs().
      const int failed = sort && FIXTURE_HEAPS[h] == "mimalloc" ? 1 : 0;
      analysis.workload_summaries.push_back({FIXTURE_HEAPS[h], workload.name, Measure::WALL_TIME,
                                             4 - failed, failed, Spread{seconds, seconds, seconds},
                                             estimate(seconds, seconds * 0.97, seconds * 1.03)});
      analysis.workload_summaries.push_back({FIXTURE_HEAPS[h], workload.name, Measure::PEAK_MEMORY,
                                             4 - failed, failed, Spread{kib[h], kib[h], kib[h]},
                                             estimate(kib[h], kib[h], kib[h])});
    }
  }
  const std::string jq = HOSTILE_WORKLOAD;
  analysis.workload_verdicts = {
      measure_verdict("sort", "jemalloc", Measure::WALL_TIME, Verdict::FASTER, 1.222, 1.18, 1.26),
      measure_verdict("sort", "jemalloc", Measure::PEAK_MEMORY, Verdict::SLOWER, 0.8696, 0.83,
                      0.91),
      measure_verdict("sort", "mimalloc", Measure::WALL_TIME, Verdict::NO_CLEAR_DIFFERENCE, 0.987,
                      0.95, 1.02),
      measure_verdict("sort", "mimalloc", Measure::PEAK_MEMORY, Verdict::FASTER, 1.157, 1.157,
                      1.157),
      measure_verdict(jq, "jemalloc", Measure::WALL_TIME, Verdict::SLOWER, 0.8, 0.75, 0.85),
      measure_verdict(jq, "jemalloc", Measure::PEAK_MEMORY, Verdict::NO_CLEAR_DIFFERENCE, 1, 1, 1),
      measure_verdict(jq, "mimalloc", Measure::WALL_TIME, Verdict::FASTER, 1.0156, 1.003, 1.029),
  };
  MeasureVerdict too_few{
      "mimalloc", jq, Measure::PEAK_MEMORY, {0, Verdict::TOO_FEW_RUNS, std::nullopt, std::nullopt}};
  too_few.verdict.more_runs_needed = 3;
  analysis.workload_verdicts.push_back(too_few);
  return analysis;
}

// Four runs of each heap on each workload, their totals as wait4 would give them.
inline std::vector<RunRecord> fixture_runs() {
  std::vector<RunRecord> runs;
  int workload_number = 0;
  for (const Workload& workload : fixture_workloads()) {
    ++workload_number;
    for (std::size_t h = 0; h < FIXTURE_HEAPS.size(); ++h) {
      for (int number = 1; number <= 4; ++number) {
        RunRecord run;
        run.heap = FIXTURE_HEAPS[h];
        run.run = number;
        run.workload = workload.name;
        // The workload goes in by number, which keeps the line end and escape of the second name
        // out of the file name: jemalloc-w2-3.txt is its third run under jemalloc.
        run.report_file = run.heap + "-w" + std::to_string(workload_number) + "-" +
                          std::to_string(number) + ".txt";
        RunCost cost;
        const double scale = workload_number == 1 ? 1 : 0.04;
        // Run 3 of sort under jemalloc takes 1 + 0.1 + 0.03 = 1.13 s, and the second workload 0.04
        // of that, 0.0452 s. These times are separate from the figures in fixture_analysis().
        cost.wall_seconds = scale * (1 + 0.1 * static_cast<double>(h) + 0.01 * number);
        cost.usage.user_seconds = cost.wall_seconds * 0.75;
        cost.usage.system_seconds = cost.wall_seconds * 0.125;
        cost.usage.peak_resident_kib = 40000 + 1000 * static_cast<std::int64_t>(h) + number;
        cost.usage.minor_faults = 10000 + number;
        cost.usage.major_faults = number == 1 ? 2 : 0;
        cost.usage.voluntary_switches = 3;
        cost.usage.involuntary_switches = 10 + number;
        run.cost = cost;
        // The failed run keeps the cost set above, so having a cost does not mean that a run
        // succeeded.
        if (workload_number == 1 && run.heap == "mimalloc" && number == 4) {
          run.failure = "exited with status 2: sort: cannot read: big.txt: <No such file>";
        }
        runs.push_back(run);
      }
    }
  }
  return runs;
}

#endif
