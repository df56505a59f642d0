/*
 * Lays out each round in a fixed order of heaps and workloads, then shuffles it with a generator
 * seeded once per Schedule. plan_runs goes through a Schedule too, so both draw the same random
 * sequence. Each round starts from the generator state the previous one left, so adding or
 * removing a round changes the order within later ones.
 */
#include "compare/run/schedule.h"

#include <algorithm>
#include <random>
#include <utility>

namespace {

// A whole number below `bound`, without the bias of a plain modulo. std::mt19937_64 is the
// same everywhere; std::uniform_int_distribution and std::shuffle are not.
std::uint64_t below(std::mt19937_64& random, std::uint64_t bound) {
  // A multiple of `bound`, so every remainder is equally likely below it. If the top value were 15
  // and `bound` 6, limit would be 12, and draws of 12 to 15 would be repeated. `bound` must not be
  // 0.
  const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
  std::uint64_t value = random();
  while (value >= limit) {
    value = random();
  }
  return value % bound;
}

std::vector<PlannedRun> shuffled_round(std::size_t heap_count, std::size_t workload_count,
                                       int number, bool warmup, std::optional<std::uint64_t> up_to,
                                       std::mt19937_64& random) {
  std::vector<PlannedRun> round;
  round.reserve(heap_count * std::max<std::size_t>(1, workload_count));
  for (std::size_t heap = 0; heap < heap_count; ++heap) {
    if (workload_count == 0) {
      round.push_back({heap, number, warmup, up_to});
    }
    for (std::size_t workload = 0; workload < workload_count; ++workload) {
      // `up_to` is not passed on here: only runs without a workload carry a size cap.
      round.push_back({heap, number, warmup, std::nullopt, workload});
    }
  }
  // Fisher-Yates, from the last place down.
  for (std::size_t i = round.size(); i > 1; --i) {
    // The draw may be i - 1 itself, leaving the run in place; excluding that would make some
    // orders impossible.
    std::swap(round[i - 1], round[below(random, i)]);
  }
  return round;
}

}  // namespace

std::vector<PlannedRun> plan_runs(std::size_t heap_count, int runs, int warmups, std::uint64_t seed,
                                  std::size_t workload_count) {
  Schedule schedule(heap_count, seed, workload_count);
  std::vector<PlannedRun> plan;
  for (int round = 0; round < warmups + runs; ++round) {
    const std::vector<PlannedRun> next = schedule.next_round(round < warmups, std::nullopt);
    plan.insert(plan.end(), next.begin(), next.end());
  }
  return plan;
}

Schedule::Schedule(std::size_t heap_count, std::uint64_t seed, std::size_t workload_count)
    : heap_count_(heap_count), workload_count_(workload_count), random_(seed) {}

std::vector<PlannedRun> Schedule::next_round(bool warmup, std::optional<std::uint64_t> up_to) {
  // Each kind counts from 1: two warm-ups and then a measured round are numbered 1, 2, 1.
  const int number = warmup ? ++warmups_ : ++runs_;
  return shuffled_round(heap_count_, workload_count_, number, warmup, up_to, random_);
}
