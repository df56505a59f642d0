// The reuse of the last conversion within a second, against a conversion at every reading:
// the same local times fed through both, from the same state of the C library's mktime.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "tests/support/test_names.h"
#include "timing/clock_internals.h"

namespace {

// US rules: in 2026 summer time starts on 8 March at 02:00 (01:59:59 is followed by 03:00:00)
// and ends on 1 November at 02:00 (01:00:00 to 01:59:59 come twice).
const char* const NEW_YORK = "EST5EDT,M3.2.0,M11.1.0";

const LocalTime IN_SUMMER{2026, 7, 1, 12, 0, 0, 0};
const LocalTime IN_WINTER{2026, 12, 1, 12, 0, 0, 0};

struct Readings {
  const char* what;
  LocalTime converted_before;  // the conversion before the first reading, which sets mktime's state
  std::vector<LocalTime> local_times;
};

void PrintTo(const Readings& c, std::ostream* os) {
  *os << c.what;
}

const Readings READINGS[] = {
    {"within one second and into the next",
     IN_SUMMER,
     {{2026, 7, 1, 10, 0, 0, 100}, {2026, 7, 1, 10, 0, 0, 900}, {2026, 7, 1, 10, 0, 1, 0}}},
    // Each reading differs from the one before in one field only.
    {"every field of the date and time",
     IN_SUMMER,
     {{2026, 7, 1, 10, 0, 0, 0},
      {2026, 7, 1, 10, 0, 1, 0},
      {2026, 7, 1, 10, 1, 1, 0},
      {2026, 7, 1, 11, 1, 1, 0},
      {2026, 7, 2, 11, 1, 1, 0},
      {2026, 8, 2, 11, 1, 1, 0},
      {2027, 8, 2, 11, 1, 1, 0}}},
    {"into the repeated hour after summer time",
     IN_SUMMER,
     {{2026, 11, 1, 1, 59, 59, 500},
      {2026, 11, 1, 1, 59, 59, 900},
      {2026, 11, 1, 1, 0, 0, 0},
      {2026, 11, 1, 1, 0, 0, 500},
      {2026, 11, 1, 1, 59, 59, 999},
      {2026, 11, 1, 2, 0, 0, 0},
      {2026, 11, 1, 2, 0, 0, 1}}},
    {"into the repeated hour after winter time",
     IN_WINTER,
     {{2026, 11, 1, 1, 0, 0, 0},
      {2026, 11, 1, 1, 0, 0, 500},
      {2026, 11, 1, 1, 59, 59, 999},
      {2026, 11, 1, 2, 0, 0, 0}}},
    // glibc's mktime answers a repeated local time from the offset of its previous call: after
    // 03:00 (winter time), 01:30 is the second one, not the first as a moment ago.
    {"a repeated hour's second again after another one",
     IN_SUMMER,
     {{2026, 11, 1, 1, 30, 0, 0},
      {2026, 11, 1, 3, 0, 0, 0},
      {2026, 11, 1, 1, 30, 0, 0},
      {2026, 11, 1, 1, 30, 0, 400}}},
    {"across the hour skipped at the start of summer time",
     IN_WINTER,
     {{2026, 3, 8, 1, 59, 59, 0}, {2026, 3, 8, 1, 59, 59, 999}, {2026, 3, 8, 3, 0, 0, 0}}},
};

std::vector<CalendarTime> converted_each_time(const Readings& c) {
  static_cast<void>(calendar_time_of(c.converted_before));
  std::vector<CalendarTime> results;
  for (const LocalTime& local_time : c.local_times) {
    results.push_back(calendar_time_of(local_time));
  }
  return results;
}

std::vector<CalendarTime> converted_once_a_second(const Readings& c) {
  static_cast<void>(calendar_time_of(c.converted_before));
  LastConversion last{};
  std::vector<CalendarTime> results;
  for (const LocalTime& local_time : c.local_times) {
    results.push_back(calendar_time_reusing(local_time, last));
  }
  return results;
}

class ReusedConversion : public testing::TestWithParam<Readings> {};

TEST_P(ReusedConversion, GivesWhatAConversionAtEveryReadingGives) {
  const ScopedTimeZone new_york(NEW_YORK);
  const std::vector<CalendarTime> expected = converted_each_time(GetParam());
  const std::vector<CalendarTime> reused = converted_once_a_second(GetParam());
  ASSERT_EQ(reused.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(reused[i].whole_seconds, expected[i].whole_seconds) << "reading " << i;
    EXPECT_EQ(reused[i].milliseconds, expected[i].milliseconds) << "reading " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReusedConversion, testing::ValuesIn(READINGS), NameFromWhat());

#ifdef __GLIBC__
// What the case above rests on: the same repeated local time converts to two instants,
// depending on the conversion before it.
TEST(ReusedConversion, CaseOfARepeatedHourDependsOnThePreviousConversion) {
  const ScopedTimeZone new_york(NEW_YORK);
  const std::vector<CalendarTime> results = converted_each_time(READINGS[4]);
  EXPECT_EQ(results[2].whole_seconds - results[0].whole_seconds, 3600U);
}
#endif

// The same local second under another zone is converted again, whatever the zone's text.
TEST(ReusedConversion, ConvertsAgainWhenTheZoneChanges) {
  const LocalTime noon{2026, 1, 15, 12, 0, 0, 100};
  const LocalTime later_in_that_second{2026, 1, 15, 12, 0, 0, 200};
  const std::string long_prefix(LastConversion::LONGEST_ZONE + 10, ' ');
  const std::string zones[] = {
      "UTC0", NEW_YORK, "UTC0", "UTC-3", long_prefix + "UTC0", long_prefix + "UTC-3", "UTC-3",
  };
  LastConversion last{};
  for (const std::string& zone : zones) {
    const ScopedTimeZone in_zone(zone);
    const std::uint32_t expected = calendar_time_of(noon).whole_seconds;
    EXPECT_EQ(calendar_time_reusing(noon, last).whole_seconds, expected) << zone;
    EXPECT_EQ(calendar_time_reusing(later_in_that_second, last).whole_seconds, expected) << zone;
  }
}

// Unsets TZ for its life, so that the system's zone rules apply, and sets it back afterwards.
class TzUnset {
 public:
  TzUnset() : previous_(std::getenv("TZ")) {
#ifdef _WIN32
    _putenv_s("TZ", "");
    _tzset();
#else
    unsetenv("TZ");
    tzset();
#endif
  }
  ~TzUnset() {
    if (previous_.has_value()) {
#ifdef _WIN32
      _putenv_s("TZ", previous_->c_str());
      _tzset();
#else
      setenv("TZ", previous_->c_str(), 1);
      tzset();
#endif
    }
  }
  TzUnset(const TzUnset&) = delete;
  TzUnset& operator=(const TzUnset&) = delete;

 private:
  std::optional<std::string> previous_;
};

// TZ unset and TZ set are different zones.
TEST(ReusedConversion, ConvertsAgainWhenTzIsSetOrUnset) {
  const LocalTime noon{2026, 1, 15, 12, 0, 0, 0};
  const ScopedTimeZone restored_afterwards("UTC-3");
  LastConversion last{};
  const std::uint32_t in_zone = calendar_time_reusing(noon, last).whole_seconds;
  std::uint32_t unset = 0;
  {
    const TzUnset system_zone;
    unset = calendar_time_of(noon).whole_seconds;
    EXPECT_EQ(calendar_time_reusing(noon, last).whole_seconds, unset);
  }
  EXPECT_EQ(calendar_time_reusing(noon, last).whole_seconds, in_zone);
  EXPECT_NE(unset, in_zone) << "the test needs a system zone other than UTC-3";
}

}  // namespace
