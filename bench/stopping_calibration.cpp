// The stopping rule of --precision over simulated A/A comparisons, on demand: two heaps drawn
// from one distribution, run round after round through decide() until it stops, then judged
// as the comparison judges them; beside the same comparisons at a fixed count of runs. Prints
// the false calls per size, their binomial standard error, and the rounds taken.
//   stopping_calibration [COMPARISONS] [PRECISION_PERCENT]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compare/analysis/analyse.h"
#include "compare/analysis/stopping.h"
#include "tests/compare/analysis/synthetic_runs.h"

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
const std::vector<std::string> HEAPS = {"a", "b"};

// A size's mean time in ticks, its spread (the coefficient of variation of one run's time), and
// the share of runs that are `slow_factor` times slower (a heavy right tail).
struct SizeModel {
  std::uint64_t size;
  double ticks;
  double spread;
  double slow_share = 0;
  double slow_factor = 1;
};

// The unit test's three cells (whole-tick ties near 30 ticks to a wide spread), and a skewed
// one: a fifth of the runs 3x slower at 8 ticks.
const std::vector<SizeModel> SIZES = {
    {16 * MiB, 30, 0.05}, {32 * MiB, 60, 0.15}, {64 * MiB, 120, 0.3}, {128 * MiB, 8, 0.05, 0.2, 3}};

double uniform(std::mt19937_64& random) {
  return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

RunRecord one_run(const std::string& heap, int number, std::mt19937_64& random) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> lines;
  for (const SizeModel& model : SIZES) {
    double time = model.ticks * (1 + model.spread * normal_deviate(random));
    if (uniform(random) < model.slow_share) {
      time *= model.slow_factor;
    }
    lines.emplace_back(model.size, read_ticks(time, random));
  }
  return synthetic_run(heap, number, lines);
}

void add_rounds(std::vector<RunRecord>& runs, int count, int& rounds, std::mt19937_64& random) {
  for (int i = 0; i < count; ++i) {
    ++rounds;
    for (const std::string& heap : HEAPS) {
      runs.push_back(one_run(heap, rounds, random));
    }
  }
}

struct Tally {
  std::map<std::uint64_t, int> calls;
  std::map<std::uint64_t, int> judged;
  std::vector<int> rounds;
};

void count_calls(const std::vector<RunRecord>& runs, Tally& tally) {
  const Analysis analysis = analyse(HEAPS, "a", runs);
  for (const SizeVerdict& verdict : analysis.verdicts.front().by_size) {
    const bool called = verdict.verdict == Verdict::FASTER || verdict.verdict == Verdict::SLOWER;
    tally.calls[verdict.block_size] += called ? 1 : 0;
    tally.judged[verdict.block_size] +=
        called || verdict.verdict == Verdict::NO_CLEAR_DIFFERENCE ? 1 : 0;
  }
}

void print_rate(const char* label, int calls, int judged) {
  const double rate = judged > 0 ? static_cast<double>(calls) / judged : 0;
  const double error = judged > 0 ? std::sqrt(rate * (1 - rate) / judged) : 0;
  std::printf("  %s %5.2f%% +- %.2f (%d of %d judged)", label, 100 * rate, 100 * error, calls,
              judged);
}

}  // namespace

int main(int argc, char** argv) {
  const int comparisons = argc > 1 ? static_cast<int>(std::strtol(argv[1], nullptr, 10)) : 2000;
  const double precision = argc > 2 ? std::strtod(argv[2], nullptr) / 100 : 0.10;
  if (comparisons < 1 || !(precision > 0 && precision <= 1)) {
    std::fprintf(stderr, "usage: stopping_calibration [COMPARISONS] [PRECISION_PERCENT]\n");
    return 2;
  }
  std::mt19937_64 random(20261221);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const StoppingRule rule{precision, 5, 600};
  Tally sequential;
  Tally fixed;
  Tally same_count;
  for (int comparison = 0; comparison < comparisons; ++comparison) {
    std::vector<RunRecord> runs;
    int rounds = 0;
    add_rounds(runs, rule.fewest_rounds, rounds, random);
    for (;;) {
      const StoppingDecision decision =
          decide(HEAPS, "a", runs, rule, {rounds, rounds * 1e-3, 1e-3});
      if (decision.stop != Stop::NOT_YET) {
        break;
      }
      add_rounds(runs, decision.next_rounds, rounds, random);
    }
    count_calls(runs, sequential);
    sequential.rounds.push_back(rounds);
    std::vector<RunRecord> nine;
    int fixed_rounds = 0;
    add_rounds(nine, 9, fixed_rounds, random);
    count_calls(nine, fixed);
    // Fresh runs, as many as the rule took, judged once: what the verdict does at that count
    // without the looks, so that the looks' own share of the calls shows.
    std::vector<RunRecord> same;
    int same_rounds = 0;
    const int taken = rounds;
    add_rounds(same, taken, same_rounds, random);
    count_calls(same, same_count);
  }
  std::sort(sequential.rounds.begin(), sequential.rounds.end());
  std::printf("A/A, %d comparisons, --precision %g: rounds median %d, 90th %d, max %d\n",
              comparisons, precision * 100, sequential.rounds[sequential.rounds.size() / 2],
              sequential.rounds[sequential.rounds.size() * 9 / 10], sequential.rounds.back());
  for (const SizeModel& model : SIZES) {
    std::printf("%4llu MiB (%g ticks, cv %g, %g%% of runs %gx):",
                static_cast<unsigned long long>(model.size / MiB), model.ticks, model.spread,
                100 * model.slow_share, model.slow_factor);
    print_rate("--precision", sequential.calls[model.size], sequential.judged[model.size]);
    print_rate("--runs 9", fixed.calls[model.size], fixed.judged[model.size]);
    print_rate("as many runs, no looks", same_count.calls[model.size],
               same_count.judged[model.size]);
    std::printf("\n");
  }
  return 0;
}
