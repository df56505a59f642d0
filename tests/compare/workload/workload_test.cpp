// The pieces of a comparison on commands: the file of workloads, the rounds over heap and
// workload, the runner's option to keep a command going past what is kept of its output, the
// files that keep it, the figures and verdicts per workload, and the stopping rule on them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/stopping.h"
#include "compare/analysis/workload_measures.h"
#include "compare/export/workload_table.h"
#include "compare/options.h"
#include "compare/run/runner.h"
#include "compare/run/schedule.h"
#include "compare/workload/command_run.h"
#include "compare/workload/workload_file.h"

namespace {

// The verdict lines of a comparison, one per workload, heap and measure, as every output
// prints them.
std::string lines_of(const Analysis& analysis) {
  std::string text;
  for (const std::string& line : workload_verdict_lines(analysis)) {
    text += line + "\n";
  }
  return text;
}

TEST(WorkloadFile, SplitsLinesOnBlanksAndSkipsCommentsAndBlankLines) {
  // The first word of a line is the workload's name and the rest is its argv, so "jq  jq -c .
  // big.json" gives the name jq and four arguments, the first of them the program. A run of blanks
  // or tabs separates once. Of the seven lines two are comments and two are empty or blank, which
  // leaves three workloads.
  const WorkloadLines parsed = parse_workload_lines(
      "# heaps on real programs\n"
      "\n"
      "   \t\n"
      "jq  jq -c . big.json\n"
      "\t  # an indented comment\n"
      "zip\tgzip  -c   a#b.txt\r\n"
      "last true",
      "list.txt");
  ASSERT_EQ(parsed.error, "");
  ASSERT_EQ(parsed.workloads.size(), 3U);
  EXPECT_EQ(parsed.workloads[0].name, "jq");
  EXPECT_EQ(parsed.workloads[0].argv, (std::vector<std::string>{"jq", "-c", ".", "big.json"}));
  EXPECT_EQ(parsed.workloads[1].argv, (std::vector<std::string>{"gzip", "-c", "a#b.txt"}))
      << "a '#' past a line's start is an ordinary character; CR LF ends a line";
  EXPECT_EQ(parsed.workloads[2].argv, std::vector<std::string>{"true"})
      << "the last line needs no newline";
}

TEST(WorkloadOptions, TakeEachCommandUpToTheNextWorkload) {
  // --runs appears twice. Before the first -- it is the comparison's own option and sets 3; after
  // it, it belongs to sort. What ends the first command is the next --workload, not a --, so the
  // -- just before --workload=b is still sort's last argument.
  const ParsedOptions parsed =
      parse_options({"--runs", "3", "--workload", "a", "--", "sort", "--runs", "-o", "x", "--",
                     "--workload=b", "--", "/usr/bin/gzip", "-c"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  const std::vector<Workload>& w = parsed.options->workloads;
  ASSERT_EQ(w.size(), 2U);
  EXPECT_EQ(w[0].name, "a");
  EXPECT_EQ(w[0].argv, (std::vector<std::string>{"sort", "--runs", "-o", "x", "--"}))
      << "the command's own options and a -- of its own are its arguments";
  EXPECT_EQ(w[1].argv, (std::vector<std::string>{"/usr/bin/gzip", "-c"}));
  EXPECT_EQ(parsed.options->runs, 3);
  const ParsedOptions unnamed = parse_options({"--", "/usr/bin/python3", "-c", "pass"});
  ASSERT_TRUE(unnamed.options) << unnamed.error;
  EXPECT_EQ(unnamed.options->workloads.at(0).name, "python3") << "named after its base name";
  EXPECT_TRUE(parse_options({}).options->workloads.empty()) << "no command: the sweep";
}

TEST(WorkloadRounds, RunEveryHeapOnEveryWorkloadOnceARound) {
  // Two heaps and three workloads make six pairs, and four counted rounds behind one warm-up round
  // make five, so the plan holds 30 runs. The reseeded plan further down differs from this one in
  // nothing but the seed, 10 instead of 9.
  const std::vector<PlannedRun> plan = plan_runs(2, 4, 1, 9, 3);
  ASSERT_EQ(plan.size(), 2U * 3U * 5U);
  for (std::size_t round = 0; round < 5; ++round) {
    // A set drops duplicates, so six runs giving six different pairs means that no heap met a
    // workload twice in the round and, with just six pairs possible, that none was left out.
    std::set<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 0; i < 6; ++i) {
      const PlannedRun& run = plan[round * 6 + i];
      ASSERT_TRUE(run.workload.has_value());
      pairs.insert({run.heap, *run.workload});
      EXPECT_EQ(run.warmup, round == 0);
      EXPECT_EQ(run.number, round == 0 ? 1 : static_cast<int>(round));
    }
    EXPECT_EQ(pairs.size(), 6U) << "round " << round;
  }
  std::vector<std::size_t> order;
  order.reserve(plan.size());
  for (const PlannedRun& run : plan) {
    order.push_back(run.heap * 3 + *run.workload);
  }
  std::vector<std::size_t> other;
  const std::vector<PlannedRun> reseeded = plan_runs(2, 4, 1, 10, 3);
  other.reserve(reseeded.size());
  for (const PlannedRun& run : reseeded) {
    other.push_back(run.heap * 3 + *run.workload);
  }
  EXPECT_NE(order, other) << "the seed shuffles heap and workload together";
  for (const PlannedRun& run : plan_runs(3, 2, 0, 9)) {
    EXPECT_FALSE(run.workload) << "the sweep's runs run no command";
  }
}

TEST(CommandRunner, DropsOutputPastTheLimitWithoutEndingTheCommand) {
  RunRequest request;
  request.argv = {"/bin/sh", "-c", "head -c 200000 /dev/zero; head -c 50000 /dev/zero >&2"};
  request.output_limit = 1000;
  request.error_limit = 100;
  request.drop_output_past_limit = true;
  const RunOutcome kept_going = run_program(request);
  EXPECT_EQ(describe_failure(kept_going, 600), "");
  EXPECT_EQ(kept_going.standard_output.size(), 1000U);
  EXPECT_EQ(kept_going.standard_error.size(), 100U);
  EXPECT_TRUE(kept_going.output_dropped);
  EXPECT_TRUE(kept_going.errors_dropped);
  EXPECT_FALSE(kept_going.output_overflowed);
  // This flag alone changes between the two requests, so the different outcome has to come from
  // it.
  request.drop_output_past_limit = false;
  const RunOutcome ended = run_program(request);
  EXPECT_TRUE(ended.output_overflowed) << "heapsweep's runs are still ended for it";
  // The limits still stand at 1000 and 100 bytes, while these two outputs take 6 and 4 with their
  // newlines. Permission to drop output must not by itself mark it as dropped.
  request.argv = {"/bin/sh", "-c", "echo short; echo err >&2"};
  request.drop_output_past_limit = true;
  const RunOutcome small = run_program(request);
  EXPECT_FALSE(small.output_dropped);
  EXPECT_FALSE(small.errors_dropped);
}

TEST(CommandOutputs, SayWhereTheyWereCutAndShowTheEndOfAnError) {
  EXPECT_EQ(kept_output("all of it\n", false, 10), "all of it\n");
  // The notice has to start on a line of its own. "part" ends without a newline and gets one
  // first; "line" in the next check brings its own newline and gets no second one.
  EXPECT_EQ(kept_output("part", true, 4),
            "part\n[heapsweep-compare: cut here; only the first 4 bytes are kept]\n");
  EXPECT_EQ(kept_output("line\n", true, 5),
            "line\n[heapsweep-compare: cut here; only the first 5 bytes are kept]\n");
  EXPECT_EQ(error_tail("one\ntwo\nthree\n\n\n", 2), "two\nthree");
  EXPECT_EQ(error_tail("a\x1b[2Jb\n", 5), "a\\x1b[2Jb") << "escaped for the terminal";
  EXPECT_EQ(error_tail("", 5), "");
  // Warm-up runs are numbered from 1 just as counted runs are. Without the extra word in the stem,
  // the first warm-up and the first counted run would share a file name.
  EXPECT_EQ(output_stem("jq", "glibc", 3, false).string(), "outputs/jq/glibc-3");
  EXPECT_EQ(output_stem("jq", "glibc", 1, true).string(), "outputs/jq/glibc-warmup-1");
}

RunRecord command_run(const std::string& heap, const std::string& workload, int number,
                      double seconds, std::int64_t kib, const std::string& failure = "") {
  RunRecord run;
  run.heap = heap;
  run.run = number;
  run.workload = workload;
  run.failure = failure;
  // The cost is filled in for a failed run too, so leaving such a run out of the figures has to
  // rest on its failure text and not on a missing cost.
  run.cost = RunCost{seconds, {}};
  run.cost->usage.peak_resident_kib = kib;
  return run;
}

// Runs of two heaps on one workload: wall times from `seconds`, peaks from `kib`, in turn.
std::vector<RunRecord> runs_of(const std::vector<double>& base_seconds,
                               const std::vector<double>& heap_seconds,
                               const std::vector<std::int64_t>& base_kib,
                               const std::vector<std::int64_t>& heap_kib) {
  std::vector<RunRecord> runs;
  for (std::size_t i = 0; i < base_seconds.size(); ++i) {
    // Run numbers start at 1. The peaks are reused in turn: a list of one serves all the runs, and
    // a list of three gives the fourth run the first peak again. A list of peaks must not be empty
    // when its heap has runs, since the remainder would then divide by zero.
    runs.push_back(command_run("glibc", "jq", static_cast<int>(i + 1), base_seconds[i],
                               base_kib[i % base_kib.size()]));
  }
  for (std::size_t i = 0; i < heap_seconds.size(); ++i) {
    runs.push_back(command_run("fast", "jq", static_cast<int>(i + 1), heap_seconds[i],
                               heap_kib[i % heap_kib.size()]));
  }
  return runs;
}

const std::vector<double> BASE = {1.00, 1.02, 0.99, 1.01, 1.00, 0.98, 1.03, 1.00};
// These are the values of BASE halved, two of them in swapped places, so the means of the two
// lists stand in the ratio 2.
const std::vector<double> HALF = {0.50, 0.51, 0.49, 0.505, 0.50, 0.495, 0.515, 0.50};

TEST(WorkloadFigures, JudgeWallTimeAndPeakMemoryLeavingFailedRunsOut) {
  std::vector<RunRecord> runs = runs_of(BASE, HALF, {20000}, {30000});
  // Counting this run in would pull fast's mean from about 0.50 s down to 0.446 s if it were
  // arithmetic, or to about 0.25 s if geometric. Both lie outside the tolerance of 0.01 that is
  // checked below.
  runs.push_back(command_run("fast", "jq", 9, 0.001, 1, "exited with status 3"));
  const Analysis analysis = analyse({"glibc", "fast"}, "glibc", runs);
  ASSERT_EQ(analysis.workload_summaries.size(), 4U);
  const MeasureSummary& fast_wall = analysis.workload_summaries[2];
  EXPECT_EQ(fast_wall.heap, "fast");
  EXPECT_EQ(fast_wall.measure, Measure::WALL_TIME);
  EXPECT_EQ(fast_wall.completed_runs, 8);
  EXPECT_EQ(fast_wall.failed_runs, 1);
  ASSERT_TRUE(fast_wall.mean);
  EXPECT_NEAR(fast_wall.mean->ticks, 0.5, 0.01) << "the failed run's 1 ms is left out";
  ASSERT_EQ(analysis.workload_verdicts.size(), 2U);
  const MeasureVerdict& wall = analysis.workload_verdicts[0];
  const MeasureVerdict& memory = analysis.workload_verdicts[1];
  EXPECT_EQ(wall.verdict.verdict, Verdict::FASTER);
  // The ratio is the baseline over the heap, 1.0 s / 0.5 s, so above 1 fast is the better one. For
  // memory 20000 / 30000 lies below 1, which gives SLOWER, and the printed line turns it over into
  // "1.50x more".
  EXPECT_NEAR(wall.verdict.ratio->ratio, 2.0, 0.02);
  EXPECT_EQ(wall.verdict.clock, Clock::SECONDS);
  EXPECT_EQ(memory.measure, Measure::PEAK_MEMORY);
  EXPECT_EQ(memory.verdict.verdict, Verdict::SLOWER) << "more memory";
  EXPECT_EQ(memory.verdict.clock, Clock::KIBIBYTES);
  EXPECT_EQ(lines_of(analysis),
            "jq: fast 2.0x faster than glibc in wall time (95% CI 1.9-2.1)\n"
            "jq: fast 1.50x more peak memory than glibc (95% CI 1.49-1.51)\n");
  EXPECT_TRUE(analysis.verdicts.empty() || analysis.verdicts[0].by_size.empty())
      << "a command's run has no sizes";
}

TEST(WorkloadFigures, PeakMemoryTheSameInEveryRunIsNoDifference) {
  const Analysis same = analyse({"glibc", "fast"}, "glibc", runs_of(BASE, BASE, {12724}, {12724}));
  const SizeVerdict& equal = same.workload_verdicts[1].verdict;
  EXPECT_EQ(equal.verdict, Verdict::NO_CLEAR_DIFFERENCE);
  EXPECT_EQ(equal.ratio->ratio, 1.0);
  EXPECT_NE(lines_of(same).find("jq: fast no clear difference from glibc in peak memory (glibc / "
                                "fast 1.00, 95% CI 0.99-1.01)\n"),
            std::string::npos)
      << lines_of(same);
  // Runs a page apart in every run, and runs tied but for one page: each reading is rounded to
  // its page, so the interval is as wide as a page at least, never a point.
  for (const auto& [base, heap] :
       {std::pair(std::vector<std::int64_t>{12724}, std::vector<std::int64_t>{12728}),
        std::pair(std::vector<std::int64_t>{12724},
                  std::vector<std::int64_t>{12724, 12724, 12724, 12728})}) {
    // In the first pair neither heap has any spread. In the second, eight runs cycle through four
    // peaks, so two of them read 12728. An interval taken from the spread alone would have no
    // width in the first pair.
    const SizeVerdict v = analyse({"glibc", "fast"}, "glibc", runs_of(BASE, BASE, base, heap))
                              .workload_verdicts[1]
                              .verdict;
    ASSERT_TRUE(v.ratio);
    EXPECT_LT(v.ratio->low, v.ratio->ratio);
    EXPECT_GT(v.ratio->high, v.ratio->ratio);
    EXPECT_GT(v.ratio->high / v.ratio->low, 1 + 0.1 * PAGE_KIB / 12724)
        << "at least a tenth of a page wide";
    EXPECT_GT(v.means->p_value, 0) << "no certainty from a page";
  }
  // A call a page wide is quoted with the places that show it, not as "1.00x (1.00-1.00)".
  const Analysis apart = analyse({"glibc", "fast"}, "glibc",
                                 runs_of(BASE, BASE, {150792, 150796, 150788}, {150756, 150760}));
  // Over eight runs the cycling peaks average 150792.5 KiB for glibc and 150758 KiB for fast, a
  // ratio of about 1.00023. That is a clear call because the readings within each heap lie much
  // closer together than they would need to for doubt.
  ASSERT_EQ(apart.workload_verdicts[1].verdict.verdict, Verdict::FASTER);
  EXPECT_NE(lines_of(apart).find("jq: fast 1.0002x less peak memory than glibc (95% CI "
                                 "1.0002-1.0003)\n"),
            std::string::npos)
      << lines_of(apart);
}

TEST(WorkloadFigures, SayWhyAWorkloadIsNotJudged) {
  const std::vector<RunRecord> runs = runs_of({1.0, 1.1}, {1.0, 1.1}, {100}, {100});
  const Analysis analysis = analyse({"glibc", "fast"}, "glibc", runs);
  // Two runs a heap are too few for either measure, even for the peaks, which are identical in
  // every run: equal readings do not stand in for enough of them.
  EXPECT_EQ(analysis.workload_verdicts[0].verdict.verdict, Verdict::TOO_FEW_RUNS);
  EXPECT_EQ(lines_of(analysis),
            "jq: fast too few runs to judge wall time against glibc (about 2 more runs each "
            "would)\n"
            "jq: fast too few runs to judge peak memory against glibc (about 2 more runs each "
            "would)\n");
}

TEST(WorkloadStopping, WaitsForEachWorkloadsWallTimeUnderTheSizesRule) {
  StoppingRule rule;
  rule.precision = 0.05;
  rule.fewest_rounds = 2;
  const Pace pace{8, 10, 1};
  const StoppingDecision settled =
      decide({"glibc", "fast"}, "glibc", runs_of(BASE, HALF, {100}, {100}), rule, pace);
  ASSERT_EQ(settled.workloads.size(), 1U);
  EXPECT_EQ(settled.workloads[0].workload, "jq");
  EXPECT_EQ(settled.workloads[0].state, SizeState::SETTLED);
  EXPECT_EQ(settled.stop, Stop::SETTLED);
  EXPECT_TRUE(settled.sizes.empty());
  EXPECT_EQ(workloads_in(settled, SizeState::SETTLED), "jq");
  // BASE stays within 0.03 s of one second, while these times run from 0.8 to 1.3 around a mean of
  // 1.05, far too wide for a precision of 0.05 after eight runs. The peaks are the same as in the
  // settled case, so wall time alone keeps the workload open.
  const std::vector<double> spread = {1.0, 1.3, 0.8, 1.2, 0.9, 1.25, 0.85, 1.1};
  const StoppingDecision open =
      decide({"glibc", "fast"}, "glibc", runs_of(spread, HALF, {100}, {100}), rule, pace);
  EXPECT_EQ(open.workloads[0].state, SizeState::OPEN);
  EXPECT_EQ(open.stop, Stop::NOT_YET) << "an open wall time keeps the rounds going";
  EXPECT_GT(open.next_rounds, 0);
  EXPECT_FALSE(open.largest_open) << "no size to cap the runs at";
}

}  // namespace
