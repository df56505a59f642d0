/*
 * Runs the sweep against scripted parts that log each call as text, then compares that log with
 * one built from the expected cycles. The sweep gets its clock, heap and reporting from the object
 * passed in, so no large memory is touched: a granted block is the address of a single char, which
 * is compared but not written. A full cycle is seven calls and a refused one four, and their order
 * is part of what is checked.
 */
#include "sweep/sweep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/test_names.h"

namespace {

// A heap that refuses from a given size on and a clock that plays back scripted readings; every
// call is logged, so a test sees exactly what the sweep did and in which order.
class ScriptedParts {
 public:
  // One more than the largest 32-bit size, so `size >= refuse_from_` cannot hold. This is why the
  // limit is a 64-bit value.
  static constexpr std::uint64_t NEVER = 1ULL << 32;

  explicit ScriptedParts(std::uint64_t refuse_from = NEVER, std::deque<std::uint32_t> readings = {})
      : refuse_from_(refuse_from), readings_(std::move(readings)) {}

  void report_size(std::uint32_t size) { log("size " + std::to_string(size)); }
  std::uint32_t tick_count() {
    log("tick");
    // Once the script has run out the clock stands at 0, so the remaining sizes are logged with 0
    // elapsed ticks.
    if (readings_.empty()) {
      return 0;
    }
    const std::uint32_t reading = readings_.front();
    readings_.pop_front();
    return reading;
  }
  void* allocate(std::uint32_t size) {
    log("allocate " + std::to_string(size));
    if (size >= refuse_from_) {
      return nullptr;
    }
    ++blocks_held_;
    // A refused request returns before the count, so only granted blocks need a release to bring
    // it back to 0.
    EXPECT_EQ(blocks_held_, 1) << "at most one block is held at a time";
    return &block_;
  }
  void fill(void* block, std::uint32_t size) {
    EXPECT_EQ(block, &block_);
    log("fill " + std::to_string(size));
  }
  void release(void* block) {
    EXPECT_EQ(block, &block_);
    --blocks_held_;
    log("release");
  }
  void report_timing(std::uint32_t size, std::int32_t elapsed) {
    log("timing " + std::to_string(size) + " " + std::to_string(elapsed));
  }
  void report_refusal() { log("refusal"); }

  [[nodiscard]] const std::vector<std::string>& calls() const { return calls_; }
  [[nodiscard]] int blocks_held() const { return blocks_held_; }

 private:
  void log(std::string call) { calls_.push_back(std::move(call)); }

  std::uint64_t refuse_from_;
  std::deque<std::uint32_t> readings_;
  std::vector<std::string> calls_;
  int blocks_held_ = 0;
  char block_ = 0;
};

// The second tick follows the release, so the measured time covers allocating, filling and
// freeing.
std::vector<std::string> completed_cycle(std::uint32_t size, std::int32_t elapsed) {
  const std::string s = std::to_string(size);
  return {"size " + s,
          "tick",
          "allocate " + s,
          "fill " + s,
          "release",
          "tick",
          "timing " + s + " " + std::to_string(elapsed)};
}

// With no block there is nothing to fill or release, and neither a second tick nor a timing line
// follows.
std::vector<std::string> refused_cycle(std::uint32_t size) {
  const std::string s = std::to_string(size);
  return {"size " + s, "tick", "allocate " + s, "refusal"};
}

void append(std::vector<std::string>& to, const std::vector<std::string>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

TEST(Sweep, TimesEveryPowerOfTwoFromOneByteTo2GiBOnceInOrder) {
  ScriptedParts parts;
  run_sweep(parts);

  std::vector<std::string> expected;
  // The last size, k = 31, is 2147483648, which fits an unsigned 32-bit value but not a signed
  // one.
  for (int k = 0; k < 32; ++k) {
    append(expected, completed_cycle(std::uint32_t{1} << k, 0));
  }
  EXPECT_EQ(parts.calls(), expected);
  EXPECT_EQ(parts.blocks_held(), 0);
}

class RefusingHeap : public testing::TestWithParam<int> {};

TEST_P(RefusingHeap, EndsTheSweepWithTheRefusalLineRightAfterTheRefusedSize) {
  const int k = GetParam();
  // For k = 12 the heap refuses 4096 bytes: twelve full cycles for 1 to 2048 bytes, then four
  // calls, 88 in all. For k = 0 the very first size is refused.
  ScriptedParts parts(std::uint64_t{1} << k);
  run_sweep(parts);

  std::vector<std::string> expected;
  for (int smaller = 0; smaller < k; ++smaller) {
    append(expected, completed_cycle(std::uint32_t{1} << smaller, 0));
  }
  append(expected, refused_cycle(std::uint32_t{1} << k));
  EXPECT_EQ(parts.calls(), expected);
  EXPECT_EQ(parts.blocks_held(), 0);
}

INSTANTIATE_TEST_SUITE_P(AtSize2ToThe, RefusingHeap, testing::Values(0, 1, 12, 30, 31));

struct Readings {
  const char* what;
  std::uint32_t first;
  std::uint32_t second;
  std::int32_t elapsed;
};

void PrintTo(const Readings& c, std::ostream* os) {
  *os << c.what;
}

class ElapsedTicks : public testing::TestWithParam<Readings> {};

TEST_P(ElapsedTicks, AreTheSecondReadingMinusTheFirstAsASigned32BitValue) {
  const Readings r = GetParam();
  EXPECT_EQ(elapsed_ticks(r.first, r.second), r.elapsed);

  // Whatever the value, the sweep reports it for that size and goes on with the next.
  ScriptedParts parts(ScriptedParts::NEVER, {r.first, r.second, 10, 15});
  run_sweep(parts);
  std::vector<std::string> expected = completed_cycle(1, r.elapsed);
  append(expected, completed_cycle(2, 5));
  // Two cycles of seven calls fill the first 14 entries; the second cycle reads 10 and 15, hence
  // its 5 ticks.
  const std::vector<std::string> first_two(parts.calls().begin(), parts.calls().begin() + 14);
  EXPECT_EQ(first_two, expected);
  EXPECT_EQ(parts.calls().size(), 32U * 7U);
}

// The subtraction is modulo 2 to the 32 and then read as signed. From 0xFFFFFFF0 to 0x10 are 16
// ticks up to the wrap and 16 after it, 32 together; 0xFFFFFFFF minus 12 is 4294967283, which
// reads as -13.
INSTANTIATE_TEST_SUITE_P(
    Cases, ElapsedTicks,
    testing::Values(Readings{"ordinary", 100, 103, 3}, Readings{"within one tick", 100, 100, 0},
                    Readings{"clock set back", 100, 95, -5},
                    Readings{"across the wrap of the count", 0xFFFFFFF0U, 0x10, 32},
                    Readings{"second reading past the limit", 12, 0xFFFFFFFFU, -13},
                    Readings{"most negative", 0, 0x80000000U, INT32_MIN}),
    NameFromWhat());

}  // namespace
