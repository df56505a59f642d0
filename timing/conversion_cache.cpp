// A reading converts its local date and time with mktime only when that date and time to the
// second, or the zone, differ from the last reading's; otherwise it reuses the last result.
// mktime costs microseconds (glibc looks at the zone file at every call when TZ is unset),
// while the clock query costs tens of nanoseconds, and the first reading's conversion lies
// inside the interval it measures.
//
// Why every reading is the same as with a conversion at every reading, but for a replaced zone
// file (below). Readings whose second and zone equal those of the conversion before them are
// exactly the calls that the cache leaves out, so the conversions made are the uncached ones
// with each run of identical calls cut to its first. Such a repeated call is idempotent, for
// both results and mktime's own state:
// - Under one set of zone rules, a local date and time that exists (the query gives only those)
//   maps to one instant, or to two in the hour repeated when daylight saving ends. There the
//   answer of glibc's mktime (with the daylight-saving flag at -1) depends on the previous
//   call: it starts from the previous call's UTC offset and keeps the first instant that
//   matches, and it stores that instant's offset. Called again with the same fields, it starts
//   from exactly that instant, which matches, so it gives it again and stores the same offset.
//   The tests replay such hours through both ways on every target, Wine's C runtime included.
// - The zone rules are what the C library reads from TZ, so TZ is part of the key: a changed TZ
//   converts at once, as every reading did before. With TZ unset, glibc also looks at the system
//   zone file at every conversion; a file replaced while the clock runs is therefore seen at the
//   first reading of a new second, not at the next reading. Either way it shows as one reading
//   shifted by the change of offset: the query (localtime_r) keeps the rules that the last
//   conversion loaded, so only the reading that loads the new ones mixes the two.
// - Nothing but the clock converts in the program, so no other call changes mktime's state
//   between two readings.
// The millisecond is not part of the conversion: it is taken from each reading's own query.
#include <cstdlib>
#include <cstring>

#include "timing/clock_internals.h"

namespace {

bool same_second(const LocalTime& a, const LocalTime& b) {
  return a.second == b.second && a.minute == b.minute && a.hour == b.hour && a.day == b.day &&
         a.month == b.month && a.year == b.year;
}

// TZ unset and TZ set to the same text are the same zone; a TZ too long to keep never is.
bool same_zone(const char* zone, const LastConversion& last) {
  if (zone == nullptr) {
    return !last.zone_set;
  }
  return last.zone_set && std::strcmp(zone, last.zone) == 0;
}

// Whether the zone fits in `last`; if not, the conversion is not kept.
bool keep_zone(const char* zone, LastConversion& last) {
  last.zone_set = zone != nullptr;
  if (zone == nullptr) {
    return true;
  }
  const std::size_t length = std::strlen(zone);
  if (length > LastConversion::LONGEST_ZONE) {
    return false;
  }
  std::memcpy(last.zone, zone, length + 1);
  return true;
}

}  // namespace

CalendarTime calendar_time_reusing(const LocalTime& local_time, LastConversion& last) {
  const char* const zone = std::getenv("TZ");
  if (last.holds_one && same_second(local_time, last.local_time) && same_zone(zone, last)) {
    return CalendarTime{last.whole_seconds, local_time.millisecond};
  }
  const CalendarTime now = calendar_time_of(local_time);
  last.holds_one = keep_zone(zone, last);
  last.local_time = local_time;
  last.whole_seconds = now.whole_seconds;
  return now;
}
