// The verdict's calibration, measured through judge_size: for each scenario, the share of
// simulated comparisons judged, called faster or slower, and whose 95% interval holds the true
// ratio, beside the share at which the exact rank test rejects (up to 60 runs; -1 beyond), and
// for the sizes not judged the mean of the runs said to be needed. Run on demand:
// build/bench/bench/verdict_calibration [comparisons per scenario, default 2000]; the unit test
// tests/compare/analysis/calibration_test.cpp asserts a smaller sample of the same.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "compare/analysis/rank_test.h"
#include "compare/analysis/verdict.h"
#include "tests/compare/analysis/simulated_runs.h"

namespace {

struct Scenario {
  std::string what;
  SimulatedHeap baseline;
  SimulatedHeap heap;
  std::size_t runs;
};

void measure(const Scenario& s, int comparisons, std::mt19937_64& random) {
  const double true_ratio = s.baseline.mean_ticks / s.heap.mean_ticks;
  int judged = 0;
  int called = 0;
  int covered = 0;
  int rank_rejects = 0;
  double more_runs = 0;
  for (int i = 0; i < comparisons; ++i) {
    const std::vector<double> b = simulated_ticks(s.baseline, s.runs, random);
    const std::vector<double> h = simulated_ticks(s.heap, s.runs, random);
    const SizeVerdict v = judge_size(1, b, h);
    if (s.runs <= 60) {
      rank_rejects += mann_whitney(b, h).p_value < TWO_SIDED_LEVEL ? 1 : 0;
    }
    if (!v.ratio) {
      more_runs += static_cast<double>(v.more_runs_needed);
      continue;
    }
    ++judged;
    called += v.verdict == Verdict::FASTER || v.verdict == Verdict::SLOWER ? 1 : 0;
    covered += v.ratio->low <= true_ratio && true_ratio <= v.ratio->high ? 1 : 0;
  }
  const auto share = [](int k, int n) { return n == 0 ? 0.0 : 100.0 * k / n; };
  std::printf("%-44s %5zu %6d %7.1f%% %7.1f%% %7.1f%% %7.1f%% %8.0f\n", s.what.c_str(), s.runs,
              comparisons, share(judged, comparisons), share(called, comparisons),
              share(covered, judged), s.runs <= 60 ? share(rank_rejects, comparisons) : -1.0,
              judged == comparisons ? 0.0 : more_runs / (comparisons - judged));
}

}  // namespace

int main(int argc, char** argv) {
  const int comparisons = argc > 1 ? std::atoi(argv[1]) : 2000;
  std::mt19937_64 random(20261220);
  std::vector<Scenario> scenarios;
  const auto add = [&](const std::string& what, SimulatedHeap b, SimulatedHeap h,
                       std::size_t runs) {
    scenarios.push_back({what, b, h, runs});
  };
  for (const std::size_t runs : {4, 5, 9, 20, 51, 200}) {
    add("A/A 30 ticks 5%", {30}, {30}, runs);
  }
  for (const std::size_t runs : {5, 9, 20}) {
    add("1.1x 30 ticks 5%", {33}, {30}, runs);
    add("1.3x 30 ticks 5%", {39}, {30}, runs);
  }
  for (const double ticks : {0.3, 0.6, 1.14, 2.3, 4.6, 6.5, 12.0}) {
    for (const std::size_t runs : {5, 9, 20, 51, 200, 1000}) {
      add("A/A " + std::to_string(ticks) + " ticks 5%", {ticks}, {ticks}, runs);
    }
  }
  for (const double ticks : {0.3, 0.6, 1.14, 2.3}) {
    for (const std::size_t runs : {9, 51, 200, 1000}) {
      add("1.1x " + std::to_string(ticks) + " ticks", {ticks * 1.1}, {ticks}, runs);
      add("1.3x " + std::to_string(ticks) + " ticks", {ticks * 1.3}, {ticks}, runs);
    }
  }
  for (const std::size_t runs : {9, 51, 200}) {
    add("A/A 30.04 ticks no spread", {30.04, 0}, {30.04, 0}, runs);
    add("A/A 30.5 ticks no spread", {30.5, 0}, {30.5, 0}, runs);
    add("A/A 1.2 ticks no spread", {1.2, 0}, {1.2, 0}, runs);
    add("A/A 8 ticks, 20% of runs 3x", {8, 0.1, 0.2, 3}, {8, 0.1, 0.2, 3}, runs);
    add("1.3x 8 ticks, 20% of runs 3x", {10.4, 0.1, 0.2, 3}, {8, 0.1, 0.2, 3}, runs);
  }
  // Which run count judges every size whose cycle takes a tick or more: loaded-machine spreads.
  for (const std::size_t runs : {5, 9, 10}) {
    add("A/A 1 tick 5%", {1.0}, {1.0}, runs);
  }
  for (const double ticks : {1.0, 1.2, 1.5, 2.0}) {
    for (const std::size_t runs : {5, 9, 10, 12}) {
      add("A/A " + std::to_string(ticks) + " ticks 20%, 10% of runs 2x", {ticks, 0.2, 0.1, 2},
          {ticks, 0.2, 0.1, 2}, runs);
    }
  }
  std::printf("%-44s %5s %6s %8s %8s %8s %8s %8s\n", "scenario", "runs", "sims", "judged", "called",
              "covered", "rank", "more");
  for (const Scenario& s : scenarios) {
    measure(s, comparisons, random);
  }
}
