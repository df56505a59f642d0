/*
 * Checks ticks_between on hand-built calendar times, so no clock is read and every result is
 * exact. A table of start and end instants runs through one parameterized test, covering
 * borrowing, wrap-around and the limit; a separate test compares two results from the same start.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/test_names.h"
#include "timing/clock_internals.h"

namespace {

constexpr std::uint32_t ALL_ONES = 0xFFFFFFFFU;
constexpr std::uint32_t S = 1797731189;  // an ordinary second: 2026-12-20 01:46:29 UTC

struct Interval {
  const char* what;
  CalendarTime start;
  CalendarTime now;
  std::uint32_t ticks;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Interval's namespace;
// failures then show the case's text.
void PrintTo(const Interval& c, std::ostream* os) {
  *os << c.what;
}

// Expected ticks are seconds * 1000 plus the millisecond difference, modulo 2^32: {S, 900} to {S +
// 1, 100} is 1000 - 800 = 200. Set back 1 ms within a second, the sum itself wraps to all ones,
// without reaching the limit check.
const Interval INTERVALS[] = {
    {"same instant", {S, 900}, {S, 900}, 0},
    {"later in the same second", {S, 900}, {S, 950}, 50},
    {"borrows a second for the milliseconds", {S, 900}, {S + 1, 100}, 200},
    {"a second and a bit", {S, 900}, {S + 1, 950}, 1050},
    {"ten minutes", {S, 0}, {S + 600, 0}, 600000},
    {"across the wrap of the calendar seconds", {ALL_ONES - 1, 500}, {1, 500}, 3000},
    {"largest whole seconds", {S, 0}, {S + 4294966, 0}, 4294966000U},
    {"largest whole seconds, milliseconds up", {S, 0}, {S + 4294966, 999}, 4294966999U},
    {"largest whole seconds, milliseconds down", {S, 999}, {S + 4294966, 0}, 4294965001U},
    {"one second past the limit", {S, 0}, {S + 4294967, 0}, ALL_ONES},
    {"one second past the limit, any milliseconds", {S, 999}, {S + 4294967, 0}, ALL_ONES},
    {"set back to an earlier second", {S, 0}, {S - 1, 999}, ALL_ONES},
    {"set back by a day", {S, 500}, {S - 86400, 500}, ALL_ONES},
    {"set back 300 ms within the second", {S, 900}, {S, 600}, 4294966996U},
    {"set back 1 ms within the second", {S, 1}, {S, 0}, ALL_ONES},
    {"conversion failure on both sides", {ALL_ONES, 10}, {ALL_ONES, 30}, 20},
};

class TicksBetween : public testing::TestWithParam<Interval> {};

TEST_P(TicksBetween, CountsMillisecondsUpToTheLimit) {
  const Interval& c = GetParam();
  EXPECT_EQ(ticks_between(c.start, c.now), c.ticks);
}

INSTANTIATE_TEST_SUITE_P(Cases, TicksBetween, testing::ValuesIn(INTERVALS), NameFromWhat());

TEST(TicksBetween, ChangesByAThousandTicksPerSecondTheClockIsSetForward) {
  const CalendarTime start{S, 250};
  const CalendarTime before{S + 5, 700};
  const CalendarTime after_ten_minutes_forward{S + 5 + 600, 700};
  // 605,450 - 5,450: the shared start cancels out, leaving only the 600 s step.
  EXPECT_EQ(ticks_between(start, after_ten_minutes_forward) - ticks_between(start, before),
            600000U);
}

}  // namespace
