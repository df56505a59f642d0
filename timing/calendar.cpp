#include <ctime>

#include "timing/clock_internals.h"

namespace {

constexpr std::uint32_t BEFORE_1970 = 0xFFFFFFFF;

}  // namespace

CalendarTime calendar_time_of(const LocalTime& local_time) {
  std::tm record{};
  record.tm_sec = local_time.second;
  record.tm_min = local_time.minute;
  record.tm_hour = local_time.hour;
  record.tm_mday = local_time.day;
  record.tm_mon = local_time.month - 1;
  record.tm_year = local_time.year - 1900;
  record.tm_isdst = -1;  // let the zone rules decide whether daylight saving is in force
  const std::time_t seconds = std::mktime(&record);
  // Some C libraries count before 1970 with negative seconds, others fail with -1; the clock
  // treats every such instant like the failure, all ones.
  const std::uint32_t whole_seconds =
      seconds < 0 ? BEFORE_1970 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds));
  return CalendarTime{whole_seconds, local_time.millisecond};
}
