#include "compare/run/schedule.h"

#include <random>
#include <utility>

namespace {

// A whole number below `bound`, without the bias of a plain modulo. std::mt19937_64 is the
// same everywhere; std::uniform_int_distribution and std::shuffle are not.
std::uint64_t below(std::mt19937_64& random, std::uint64_t bound) {
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t value = random();
  while (value >= limit) {
    value = random();
  }
  return value % bound;
}

void add_round(std::vector<PlannedRun>& plan, std::size_t heap_count, int number, bool warmup,
               std::mt19937_64& random) {
  std::vector<PlannedRun> round;
  round.reserve(heap_count);
  for (std::size_t heap = 0; heap < heap_count; ++heap) {
    round.push_back({heap, number, warmup});
  }
  // Fisher-Yates, from the last place down.
  for (std::size_t i = round.size(); i > 1; --i) {
    std::swap(round[i - 1], round[below(random, i)]);
  }
  plan.insert(plan.end(), round.begin(), round.end());
}

}  // namespace

std::vector<PlannedRun> plan_runs(std::size_t heap_count, int runs, int warmups,
                                  std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::vector<PlannedRun> plan;
  for (int number = 1; number <= warmups; ++number) {
    add_round(plan, heap_count, number, true, random);
  }
  for (int number = 1; number <= runs; ++number) {
    add_round(plan, heap_count, number, false, random);
  }
  return plan;
}
